#pragma once

#include <termios.h>

#include <string>

#include "link/serial_port.h"

namespace vantorelle::platform {

// The serial port on termios, for the window and the command line: no application object and
// no Qt to load, so a script's file commands start at once. Opened exclusively (TIOCEXCL and a
// lock on the descriptor), 56700 baud 8N1 without flow control; the terminal settings it found
// at open are put back by restoreLineState(), which the link calls at the end of every
// operation.
class PosixSerialPort : public link::SerialPort {
 public:
  PosixSerialPort() = default;
  ~PosixSerialPort() override { close(); }
  PosixSerialPort(const PosixSerialPort&) = delete;
  PosixSerialPort& operator=(const PosixSerialPort&) = delete;

  std::optional<core::Failure> open(const std::string& path) override;
  std::string configure(std::int32_t readTimeoutMs) override;
  void restoreLineState() override;
  void sendByte(std::uint8_t byte) override;
  std::optional<std::uint8_t> readByte() override;
  std::size_t discardInput() override;
  void close() override;

 private:
  std::string path_;
  std::string openedBefore_;  // the device this port last opened
  int fd_ = -1;
  int timeoutMs_ = 50;
  bool haveSaved_ = false;
  termios saved_{};
};

}  // namespace vantorelle::platform
