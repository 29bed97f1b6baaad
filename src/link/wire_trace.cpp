/*
 * Records the traffic of a serial port as text lines in a trace file that several ports can share.
 * Each traced call goes to the inner port first and is then noted in memory with its time;
 * closing, a failed open or destruction turns the notes into text and hands them over in one
 * write. That write holds the file's mutex, so lines of different ports never mix within a batch.
 */
#include "link/wire_trace.h"

#include <cerrno>
#include <cstring>

#include "core/format.h"

namespace vantorelle::link {

TraceFile::~TraceFile() {
  if (file_ != nullptr) std::fclose(file_);
}

bool TraceFile::open(const std::string& path, std::string* error) {
  file_ = std::fopen(path.c_str(), "wb");
  path_ = path;
  if (file_ == nullptr) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  // Stamps count from this successful open, replacing the time taken at construction.
  started_ = std::chrono::steady_clock::now();
  return true;
}

bool TraceFile::writeHeader(const std::string& program, std::string* error) {
  write("# " + program +
        " wire trace: seconds since the start, port, > sent or < received, the byte\n");
  // write() returns nothing, so its failure is picked up from the stored error.
  if (const std::string failed = this->error(); !failed.empty()) {
    *error = path_ + ": " + failed;
    return false;
  }
  return true;
}

int TraceFile::descriptor() const {
  return file_ != nullptr ? fileno(file_) : -1;
}

void TraceFile::write(const std::string& lines) {
  std::lock_guard lock(mutex_);
  // After the first failure every later write is dropped, so error_ keeps the original reason.
  if (file_ == nullptr || !error_.empty()) return;
  // Cleared so that a stale errno is not reported as the reason for a short write.
  errno = 0;
  if (std::fwrite(lines.data(), 1, lines.size(), file_) != lines.size() ||
      std::fflush(file_) != 0) {
    error_ = errno != 0 ? std::strerror(errno) : "write failed";
  }
}

void TracingPort::note(Kind kind, std::uint8_t byte, std::int64_t pauseNs) {
  const auto now = std::chrono::steady_clock::now() - file_.started();
  entries_.push_back(
      {std::chrono::duration_cast<std::chrono::microseconds>(now).count(), kind, byte, pauseNs});
}

void TracingPort::notePause(std::int64_t nanoseconds) {
  note(Kind::Pause, 0, nanoseconds);
}

std::optional<core::Failure> TracingPort::open(const std::string& path) {
  path_ = path;
  auto failed = inner_.open(path);
  openError_ = failed ? failed->detail : std::string();
  note(failed ? Kind::OpenFailed : Kind::Opened);
  // Written out at once, while openError_ still belongs to this attempt.
  if (failed) flush();
  return failed;
}

void TracingPort::sendByte(std::uint8_t byte) {
  inner_.sendByte(byte);
  note(Kind::Sent, byte);
}

std::optional<std::uint8_t> TracingPort::readByte() {
  const auto byte = inner_.readByte();
  note(byte ? Kind::Received : Kind::TimedOut, byte.value_or(0));
  return byte;
}

std::size_t TracingPort::discardInput() {
  return inner_.discardInput();
}

void TracingPort::close() {
  inner_.close();
  note(Kind::Closed);
  flush();
}

void TracingPort::flush() {
  if (entries_.empty()) return;
  const std::string& port = path_;
  std::string lines;
  lines.reserve(entries_.size() * (port.size() + 24));
  for (const Entry& e : entries_) {
    // 12345678 microseconds become "12.345678"; the padding keeps leading zeros of the fraction.
    lines += core::Format("%lld.%06lld ", static_cast<long long>(e.microseconds / 1000000),
                          static_cast<long long>(e.microseconds % 1000000));
    lines += port;
    switch (e.kind) {
      case Kind::Sent:
      case Kind::Received:
        lines += core::Format(e.kind == Kind::Sent ? " > %02X" : " < %02X", e.byte);
        // A space (0x20) appears in hex only, since as a character it would be invisible.
        if (e.byte > 0x20 && e.byte < 0x7F)
          lines.append(1, ' ').append(1, static_cast<char>(e.byte));
        break;
      case Kind::TimedOut:
        lines += " < -- time-out";
        break;
      case Kind::Opened:
        lines += " opened";
        break;
      case Kind::OpenFailed:
        lines += " cannot open: " + openError_;
        break;
      case Kind::Closed:
        lines += " closed";
        break;
      case Kind::Pause:
        // Cut to whole microseconds, not rounded: 167620 ns gives "0.167 ms".
        lines += core::Format(" pause %lld.%03lld ms", static_cast<long long>(e.pauseNs / 1000000),
                              static_cast<long long>(e.pauseNs / 1000 % 1000));
        break;
    }
    lines += '\n';
  }
  // Emptied here, so the destructor's flush after a close writes nothing twice.
  entries_.clear();
  file_.write(lines);
}

}  // namespace vantorelle::link
