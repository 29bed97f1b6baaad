#include "platform/qt_serial_port.h"

#ifndef _WIN32
#include "platform/device_lock.h"
#include "platform/line_settings.h"
#endif
#include "platform/stream_note.h"

namespace vantorelle::platform {

QtSerialPort::~QtSerialPort() {
  close();
}

bool QtSerialPort::open(std::string_view name) {
  close();
  path_ = names_.Resolve(name);
  lastError_.clear();
  port_ = std::make_unique<QSerialPort>();
  port_->setPortName(QString::fromStdString(path_));
  // QSerialPort takes the device exclusively (a lock file and TIOCEXCL); the lock on the
  // descriptor that the command line's port takes too keeps the two apart, also for root.
  if (!port_->open(QIODevice::ReadWrite)) {
    lastError_ = path_ + ": " + port_->errorString().toStdString();
    port_.reset();
    return false;
  }
#ifndef _WIN32
  fd_ = static_cast<int>(port_->handle());
  std::string reason;
  if (!LockDevice(fd_, &reason)) {
    lastError_ = path_ + ": " + reason;
    close();
    return false;
  }
#endif  // on Windows the port is opened without sharing
  return true;
}

void QtSerialPort::configure(std::int32_t readTimeoutMs) {
  timeoutMs_ = readTimeoutMs;
  if (!port_) return;
  // Each result is ignored: a port that refuses the rate still counts as open. 56700 is no
  // standard rate; QSerialPort sets it as a custom rate where the driver allows.
  port_->setBaudRate(56700);
  port_->setDataBits(QSerialPort::Data8);
  port_->setParity(QSerialPort::NoParity);
  port_->setStopBits(QSerialPort::OneStop);
  port_->setFlowControl(QSerialPort::NoFlowControl);
#ifndef _WIN32
  SetLowLatency(fd_);
#endif
  port_->clear();  // nothing left over from an earlier exchange
}

void QtSerialPort::sendByte(std::uint8_t byte) {
  if (!port_) return;
  const char c = static_cast<char>(byte);
  port_->write(&c, 1);
  // Out at once, ahead of anything else: the board answers every byte before the next one.
  if (!port_->flush()) port_->waitForBytesWritten(timeoutMs_);
}

std::optional<std::uint8_t> QtSerialPort::readByte() {
  if (!port_) return std::nullopt;
  if (port_->bytesAvailable() == 0 && !port_->waitForReadyRead(timeoutMs_)) return std::nullopt;
  char c = 0;
  if (!port_->getChar(&c)) return std::nullopt;
  return static_cast<std::uint8_t>(c);
}

std::size_t QtSerialPort::discardInput() {
  if (!port_) return 0;
  port_->waitForReadyRead(0);  // takes in what the system holds already
  return static_cast<std::size_t>(port_->readAll().size());
}

link::StreamNote QtSerialPort::streamNote() const {
  return ReadStreamNote(path_);
}

void QtSerialPort::noteStream(link::StreamNote note) {
  WriteStreamNote(path_, note);
}

void QtSerialPort::close() {
  if (port_) port_->close();
  port_.reset();
  fd_ = -1;
}

}  // namespace vantorelle::platform
