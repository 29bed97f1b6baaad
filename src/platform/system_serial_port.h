#pragma once

// The serial port of this system, for the window and the command line alike: termios on Linux,
// the Win32 communications calls on Windows.
#ifdef _WIN32
#include "platform/win32_serial_port.h"
namespace vantorelle::platform {
using SystemSerialPort = Win32SerialPort;
}
#else
#include "platform/posix_serial_port.h"
namespace vantorelle::platform {
using SystemSerialPort = PosixSerialPort;
}
#endif
