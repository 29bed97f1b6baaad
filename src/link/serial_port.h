#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantorelle::link {

// What a note that outlives the program says of the board's state on a line: nothing was left
// open; a command text went out in part (the board may hold it, waiting for its line feed); a
// programming stream was started and the board has not been seen at rest since; and, within
// that, the last byte sent was the first 0xA5 of a doubled pair, which the board holds as an
// escape.
enum class StreamNote { None, CommandCut, Open, EscapePending };

// The byte pipe to the board. The production port lives in platform/, the in-process board
// emulator implements it too.
class SerialPort {
 public:
  virtual ~SerialPort() = default;
  // Opens "COM1".."COM4" for reading and writing, exclusively. False when that fails.
  virtual bool open(std::string_view name) = 0;
  // Saves the port's time-outs, then sets a read time-out and the line settings (56700 baud,
  // 8 data bits, no parity, 1 stop bit, no flow control). A port that refuses them still
  // counts as open.
  virtual void configure(std::int32_t readTimeoutMs) = 0;
  // Puts the line state (time-outs and settings) saved at open back.
  virtual void restoreLineState() = 0;
  virtual void sendByte(std::uint8_t byte) = 0;
  // One received byte, or nothing after the read time-out.
  virtual std::optional<std::uint8_t> readByte() = 0;
  virtual void close() = 0;
  // Drops the bytes received and not yet read; returns how many there were.
  virtual std::size_t discardInput() = 0;
  // A note that outlives the program: a programming stream was started on this line and the
  // board has not been seen at rest since (the program was killed, or the line cut, inside it).
  virtual StreamNote streamNote() const { return StreamNote::None; }
  virtual void noteStream(StreamNote /*note*/) {}
  // The device a name would open ("COM1" -> "/dev/ttyS0"), for the user to see.
  virtual std::string resolve(std::string_view name) const { return std::string(name); }
  // A pause the protocol prescribes starts now (a wait after a command text, the release pause
  // of a connection), for a trace of the wire; the caller takes the pause.
  virtual void notePause(std::int64_t /*nanoseconds*/) {}
  // Points a name at another device for the rest of the run (the window's Configs tab).
  virtual void repoint(std::string_view /*name*/, const std::string& /*path*/) {}
  // The device the last open named, for messages ("/dev/ttyUSB0").
  virtual std::string path() const { return {}; }
  // Why the last open failed, in the system's words, with the path; empty when it did not fail.
  virtual std::string lastError() const { return {}; }
  // What the last configure could not set (the adapter refused the line's rate, or the device
  // went away), with what to do, for the user to see when the board then does not answer;
  // empty when everything was set.
  virtual std::string lineProblem() const { return {}; }
};

}  // namespace vantorelle::link
