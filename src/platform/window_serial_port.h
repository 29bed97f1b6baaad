#pragma once

// The window program's serial port: QSerialPort on Linux; on Windows the Win32 communications
// calls that the command line uses too (Qt's serial port module is not part of the Qt that
// the Windows build carries).
#ifdef _WIN32
#include "platform/win32_serial_port.h"
namespace vantorelle::platform {
using WindowSerialPort = Win32SerialPort;
}
#else
#include "platform/qt_serial_port.h"
namespace vantorelle::platform {
using WindowSerialPort = QtSerialPort;
}
#endif
