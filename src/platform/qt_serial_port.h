#pragma once

#include <QSerialPort>
#include <memory>
#include <string>

#include "link/serial_port.h"
#include "platform/port_names.h"
#include "settings/settings_store.h"

namespace vantorelle::platform {

// The production serial port: QSerialPort opened exclusively, 56700 baud 8N1 without flow
// control, read and written one byte at a time through its blocking waits.
class QtSerialPort : public link::SerialPort {
 public:
  explicit QtSerialPort(const settings::SettingsStore* settings = nullptr) : names_(settings) {}
  ~QtSerialPort() override;

  // Maps "COM1".."COM4" to an explicit path for this run (the command line's --port PATH).
  void overridePath(std::string name, std::string path) {
    names_.overridePath(std::move(name), std::move(path));
  }

  std::string resolve(std::string_view name) const override { return names_.Resolve(name); }
  void repoint(std::string_view name, const std::string& path) override {
    names_.overridePath(std::string(name), path);
  }
  bool open(std::string_view name) override;
  void configure(std::int32_t readTimeoutMs) override;
  // QSerialPort puts the terminal settings it found back when it closes.
  void restoreLineState() override {}
  void sendByte(std::uint8_t byte) override;
  std::optional<std::uint8_t> readByte() override;
  void close() override;
  std::size_t discardInput() override;
  link::StreamNote streamNote() const override;
  void noteStream(link::StreamNote note) override;
  std::string path() const override { return path_; }
  std::string lastError() const override { return lastError_; }

 private:
  PortNames names_;
  std::string path_;
  std::string lastError_;
  std::unique_ptr<QSerialPort> port_;
  int fd_ = -1;
  int timeoutMs_ = 50;
};

}  // namespace vantorelle::platform
