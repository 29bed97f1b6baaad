#pragma once

#include <windows.h>

#include <string>

#include "link/serial_port.h"

namespace vantorelle::platform {

// The serial port on the Win32 communications calls: opened without sharing, the read
// time-out and "baud=56700 parity=N data=8 stop=1" set on it (a refusal is ignored), one byte
// sent with TransmitCommChar and read with ReadFile; the time-outs it found are put back at close.
// "COM1".."COM9" and beyond open through the device namespace; any other path opens as it is
// written.
class Win32SerialPort : public link::SerialPort {
 public:
  Win32SerialPort() = default;
  ~Win32SerialPort() override { close(); }
  Win32SerialPort(const Win32SerialPort&) = delete;
  Win32SerialPort& operator=(const Win32SerialPort&) = delete;

  std::optional<core::Failure> open(const std::string& path) override;
  std::string configure(std::int32_t readTimeoutMs) override;
  void restoreLineState() override;
  void sendByte(std::uint8_t byte) override;
  std::optional<std::uint8_t> readByte() override;
  std::size_t discardInput() override;
  void close() override;

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  COMMTIMEOUTS saved_{};
  bool haveSaved_ = false;
  std::string path_;
  std::string openedBefore_;  // the device this port last opened
};

}  // namespace vantorelle::platform
