#pragma once

#include <termios.h>

#include <string>

#include "link/serial_port.h"
#include "platform/port_names.h"
#include "settings/settings_store.h"

namespace vantorelle::platform {

// The serial port on termios, for the command line: no application object and no Qt to load,
// so a script's file commands start at once. Opened exclusively (TIOCEXCL and a lock on the
// descriptor), 56700 baud 8N1 without flow control; the terminal settings it found at open are
// put back by restoreLineState(), which the link calls at the end of every operation.
class PosixSerialPort : public link::SerialPort {
 public:
  explicit PosixSerialPort(const settings::SettingsStore* settings = nullptr) : names_(settings) {}
  ~PosixSerialPort() override { close(); }
  PosixSerialPort(const PosixSerialPort&) = delete;
  PosixSerialPort& operator=(const PosixSerialPort&) = delete;

  // Maps "COM1".."COM4" to an explicit path for this run (the command line's --port PATH).
  void overridePath(std::string name, std::string path) {
    names_.overridePath(std::move(name), std::move(path));
  }

  // The device a name opens ("COM1" -> "/dev/ttyUSB0").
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
  PortNames names_;
  std::string path_;
  std::string lastError_, lineProblem_;
  std::string openedBefore_;  // the device this port last opened
  std::string identity_;      // its adapter's identity, for the stream note
  int fd_ = -1;
  int timeoutMs_ = 50;
  bool haveSaved_ = false;
  termios saved_{};
};

}  // namespace vantorelle::platform
