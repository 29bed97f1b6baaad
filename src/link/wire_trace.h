#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "link/serial_port.h"

namespace vantorelle::link {

// The file of --trace, shared by every board of a run.
class TraceFile {
 public:
  TraceFile() = default;
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  // Creates (or empties) the file; false with the system's reason.
  bool open(const std::string& path, std::string* error);
  // The header line, naming the program and its version ("vantorelle-cli 0.5"); false with the
  // system's reason when it could not be written.
  bool writeHeader(const std::string& program, std::string* error);
  bool isOpen() const { return file_ != nullptr; }
  // Appends whole lines, one board's at a time.
  void write(const std::string& lines);
  // The first write that failed, with the system's reason; empty while every write went out.
  std::string error() const {
    std::lock_guard lock(mutex_);
    return error_;
  }
  int descriptor() const;
  // The time stamps count from here: when the run started.
  std::chrono::steady_clock::time_point started() const { return started_; }

 private:
  mutable std::mutex mutex_;
  std::FILE* file_ = nullptr;
  std::string error_;
  std::string path_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

// A port that notes every byte sent and received (and every read that timed out) with its time,
// then passes it on. The notes stay in memory while the port is open and go to the file when it
// closes, so that writing the trace never delays a byte on the wire. A line reads
//   12.345678 /dev/ttyUSB0 > 52 R
// seconds since the run started (to the microsecond), the port, > to the board or < from it,
// the byte in hex and, when printable, as a character; "<" with "--" is a read that timed out.
// The protocol's pauses come as lines too ("pause 250.000 ms"): the link is told of them through
// PauseNotes.
class TracingPort : public SerialPort, public PauseNotes {
 public:
  TracingPort(SerialPort& inner, TraceFile& file) : inner_(inner), file_(file) {
    entries_.reserve(1 << 16);
  }
  ~TracingPort() override { flush(); }

  std::optional<core::Failure> open(const std::string& path) override;
  std::string configure(std::int32_t readTimeoutMs) override {
    return inner_.configure(readTimeoutMs);
  }
  void restoreLineState() override { inner_.restoreLineState(); }
  void sendByte(std::uint8_t byte) override;
  std::optional<std::uint8_t> readByte() override;
  void close() override;
  std::size_t discardInput() override;
  void notePause(std::int64_t nanoseconds) override;

 private:
  enum class Kind : std::uint8_t { Sent, Received, TimedOut, Opened, OpenFailed, Closed, Pause };
  struct Entry {
    std::int64_t microseconds;
    Kind kind;
    std::uint8_t byte;
    std::int64_t pauseNs = 0;
  };
  void note(Kind kind, std::uint8_t byte = 0, std::int64_t pauseNs = 0);
  void flush();

  SerialPort& inner_;
  TraceFile& file_;
  std::string path_;       // the device the last open named
  std::string openError_;  // why it would not open
  std::vector<Entry> entries_;
};

}  // namespace vantorelle::link
