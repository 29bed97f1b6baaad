#pragma once

// The command line's serial port: termios on Linux, the Win32 communications calls on Windows.
#ifdef _WIN32
#include "platform/win32_serial_port.h"
namespace vantorelle::platform {
using CliSerialPort = Win32SerialPort;
}
#else
#include "platform/posix_serial_port.h"
namespace vantorelle::platform {
using CliSerialPort = PosixSerialPort;
}
#endif
