#pragma once

#include <windows.h>

#include <string>

#include "link/serial_port.h"
#include "platform/port_names.h"
#include "settings/settings_store.h"

namespace vantorelle::platform {

// The serial port on the Win32 communications calls: opened without sharing, the read
// time-out and "baud=56700 parity=N data=8 stop=1" set on it (a refusal is ignored), one byte
// sent with TransmitCommChar and read with ReadFile; the time-outs it found are put back at close.
// COM1..COM4 are the system's own names; any other name opens as it is written.
class Win32SerialPort : public link::SerialPort {
 public:
  // The settings do not name ports here: COM1..COM4 are the system's own (PortNames says so).
  explicit Win32SerialPort(const settings::SettingsStore* settings = nullptr) : names_(settings) {}
  ~Win32SerialPort() override { close(); }
  Win32SerialPort(const Win32SerialPort&) = delete;
  Win32SerialPort& operator=(const Win32SerialPort&) = delete;

  // Maps one of COM1..COM4 to another device for this run (the command line's --port NAME).
  void overridePath(std::string name, std::string path) {
    names_.overridePath(std::move(name), std::move(path));
  }

  // The device a name opens ("COM1" -> "COM7").
  std::string resolve(std::string_view name) const override { return names_.Resolve(name); }
  void repoint(std::string_view name, const std::string& path) override {
    names_.overridePath(std::string(name), path);
  }
  bool open(std::string_view name) override;
  void configure(std::int32_t readTimeoutMs) override;
  void restoreLineState() override;
  void sendByte(std::uint8_t byte) override;
  std::optional<std::uint8_t> readByte() override;
  void close() override;
  std::size_t discardInput() override;
  link::StreamNote streamNote() const override;
  void noteStream(link::StreamNote note) override;
  std::string path() const override { return path_; }
  std::string lastError() const override { return lastError_; }
  std::string lineProblem() const override { return lineProblem_; }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  COMMTIMEOUTS saved_{};
  bool haveSaved_ = false;
  PortNames names_;
  std::string path_, lastError_, lineProblem_;
  std::string openedBefore_;  // the device this port last opened
};

}  // namespace vantorelle::platform
