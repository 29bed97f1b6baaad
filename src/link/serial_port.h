#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/failure.h"
#include "link/port_map.h"

namespace vantorelle::link {

// The byte pipe to the board: a device opened by its path, set to the line's settings, one byte
// sent or read at a time, closed. The production ports live in platform/, the in-process board
// emulator implements it too. What names a device ("COM1") is the link's PortMap; the note a
// stream leaves behind is its StreamNotes; a trace sits in front of the port as a port itself.
class SerialPort {
 public:
  virtual ~SerialPort() = default;
  // Opens the device at path for reading and writing, exclusively; nothing when it opened, else
  // why not, in the system's words, with the path.
  virtual std::optional<core::Failure> open(const std::string& path) = 0;
  // Saves the port's time-outs, then sets a read time-out and the line settings (56700 baud,
  // 8 data bits, no parity, 1 stop bit, no flow control). A port that refuses them still
  // counts as open: what it could not set comes back (the adapter refused the line's rate, or
  // the device went away), with what to do, for the user to see when the board then does not
  // answer; empty when everything was set.
  virtual std::string configure(std::int32_t readTimeoutMs) = 0;
  // Puts the line state (time-outs and settings) saved at open back.
  virtual void restoreLineState() = 0;
  virtual void sendByte(std::uint8_t byte) = 0;
  // One received byte, or nothing after the read time-out.
  virtual std::optional<std::uint8_t> readByte() = 0;
  // Drops the bytes received and not yet read; returns how many there were.
  virtual std::size_t discardInput() = 0;
  virtual void close() = 0;
};

// What a note that outlives the program says of the board's state on a line: nothing was left
// open; a command text went out in part (the board may hold it, waiting for its line feed); a
// programming stream was started and the board has not been seen at rest since; and, within
// that, the last byte sent was the first 0xA5 of a doubled pair, which the board holds as an
// escape.
enum class StreamNote { None, CommandCut, Open, EscapePending };

// Where the notes of a device are kept, so that a program killed (or a line cut) inside its
// stream tells the next program that opens the device how to end it.
class StreamNotes {
 public:
  virtual ~StreamNotes() = default;
  virtual StreamNote read(const std::string& path) = 0;
  virtual void write(const std::string& path, StreamNote note) = 0;
};

// Told of every pause the protocol prescribes as it starts (a wait after a command text, the
// release pause of a connection), for a trace of the wire; the link takes the pause itself.
class PauseNotes {
 public:
  virtual ~PauseNotes() = default;
  virtual void notePause(std::int64_t nanoseconds) = 0;
};

// A board's line as a session takes it: the port, the devices its names open (as written without
// a map) and where the note of a stream left open is kept (nowhere without).
struct PortLine {
  PortLine(SerialPort& port, PortMap* names = nullptr,  // NOLINT: a port is a line of its own
           StreamNotes* notes = nullptr)
      : port(port), names(names), notes(notes) {}
  SerialPort& port;
  PortMap* names;
  StreamNotes* notes;
};

}  // namespace vantorelle::link
