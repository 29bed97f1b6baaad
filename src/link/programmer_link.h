#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/host.h"
#include "link/port_map.h"
#include "link/serial_port.h"

namespace vantorelle::link {

// The serial transport with its timing: a port, the protocol's pauses and the waits for the
// board, with what went wrong kept as values. It knows nothing of the window or of the program's
// state; a stop asked for through the host ends a wait at once. Holds an open port only during
// one chip operation (or one command, when held).
class ProgrammerLink {
 public:
  // The read time-out of every answer of the board, unless the program chooses another.
  static constexpr std::int32_t ReadTimeoutMs = 50;
  static constexpr std::uint32_t TextPauseTicks = 200;
  static constexpr std::int32_t ReleasePauseMs = 250;
  // A board is declared silent only after this long without its answer (longer with a longer
  // read time-out): a busy machine or a USB adapter delays bytes by tens of milliseconds, and a
  // late byte taken for the answer of the next exchange would move every later byte.
  static constexpr std::int32_t SilenceMs = 1000;
  // The longest single wait in the port: a stop asked for meanwhile is seen this soon.
  static constexpr std::int32_t SliceMs = 100;
  // After a reply that is itself a verdict ('a' or 'f'), how long a further byte (the verdict of
  // a board that replies first) is waited for: a board made for the protocol gives its verdict
  // within the 50 ms read time-out after its reply; twice that covers a loaded USB path.
  static constexpr std::int32_t VerdictAfterVerdictMs = 2 * ReadTimeoutMs;

  ProgrammerLink(core::Clock& clock, core::Host& host, PortLine line)
      : clock_(clock), host_(host), port_(line.port), names_(line.names), notes_(line.notes) {}
  // A trace of the wire is told of the protocol's pauses too.
  void setPauseNotes(PauseNotes* pauses) { pauses_ = pauses; }
  // The device the name of a port number opens ("COM1" -> "/dev/ttyS0").
  std::string deviceOf(std::int32_t portNumber) const;

  // A slow link (a Bluetooth or network serial port) needs more than the 50 ms; so do tests
  // whose board is another process that a loaded machine may not schedule in time.
  void setReadTimeout(std::int32_t ms) { readTimeoutMs_ = ms; }
  std::int32_t readTimeout() const { return readTimeoutMs_; }

  // Opens "COM1".."COM4" by number; false when it would not open (openError() says why).
  bool OpenPort(std::int32_t portNumber);
  // Why the last OpenPort failed, in the system's words with the device; empty for a number
  // that names no port.
  const std::string& openError() const { return openError_; }
  // The name a port is shown by: "COM <n>", or the label set for it.
  std::string portName(std::int32_t portNumber) const;
  bool portOpen() const { return portOpen_; }
  // Sends the closing line feeds and waits the release pause; the device itself stays open
  // while the port is held.
  void ClosePort();
  // Held, the device stays open (and locked against other programs) from one operation to the
  // next, until release(): one command of several steps keeps its port from first to last.
  void holdPort(bool hold) { hold_ = hold; }
  // The name a port that would not open is shown by: "COM <n>" unless one is set (the command
  // line names a port given by its path by that path).
  void setPortLabel(std::string label) { portLabel_ = std::move(label); }
  void releasePort();
  // The five line feeds that end every exchange, each with its read.
  void SendClosingLineFeeds();
  void SendByte(std::uint8_t b) { port_.sendByte(b); }
  // Sends every byte with a 200-tick pause after each, then returns the board's first reply.
  std::uint8_t SendText(std::string_view text);
  // A received byte; after the board's silence the byte of the last successful read of this
  // connection again (0 when none arrived yet).
  std::uint8_t ReadByte();
  // A byte inside a data stream: nothing after the silence, since repeating the last byte there
  // would pass a dead board off as data.
  std::optional<std::uint8_t> ReadStreamByte();
  // Bytes received since the port was opened: none means no board answered at all.
  std::uint32_t bytesReceived() const { return received_; }
  // Every read of this connection got its own answer, and no byte stood waiting before a
  // command: only then does a byte count mean what the protocol says it means.
  bool inStep() const { return missed_ == 0 && unasked_ == 0; }
  // The command (without its line feed) of the exchange that first fell out of step, and
  // whether a missing answer (rather than a byte nobody asked for) did it.
  const std::string& stepLostAt() const { return stepLostAt_; }
  bool answerMissed() const { return missed_ > 0; }
  // A stop was asked for while the link waited for the board: the wait ended early, and every
  // later one ends at once. The operation ends as after a Cancel.
  bool stopped() const { return stopped_; }
  // The verdict of a command that changes the chip (erase, lock), after its reply was read. A
  // reply that is no verdict ("working") announces one: it is waited for up to announcedMs. A
  // reply that is a verdict ('a' or 'f') may be a board's verdict alone, or its reply before
  // the verdict: a further byte within VerdictAfterVerdictMs is the verdict, else the reply is.
  // Nothing when no verdict came.
  std::optional<std::uint8_t> ReadVerdict(std::int32_t announcedMs = SilenceMs);
  // Bytes nobody asked for, dropped in this connection so far.
  std::uint32_t unaskedBytes() const { return unasked_; }
  // The answer to a line feed whose answer the protocol discards (the resynchronising ones):
  // nothing when none came, and no failure then; a board that answers a line feed with a status
  // byte is seen at rest, which ends the note of a stream left open.
  std::optional<std::uint8_t> ReadDiscardedAnswer();
  // Bytes that stand waiting now, where none may (inside a stream, right after the answer of a
  // request): dropped and counted as out of step. True when there were any.
  bool DropSurplus() { return DropUnasked(); }
  // Ends a programming stream that the board may still be inside (a run killed or cut off in
  // its stream), without a data byte, when the port's note says one may be: the end-of-data
  // marker, or only its second byte when the board holds the first 0xA5 of a pair. A normal
  // connection sends nothing here.
  void EndStrayStream();
  // After the resynchronising line feeds: what a board met inside a command sent beyond one
  // answer per line feed (the rest of a reply, a late answer) is let arrive and dropped; it is
  // no answer.
  void Settle();
  // The end-of-data marker 0xA5 0x00, as every programming stream ends. The note of an open
  // stream stays until the board answers a line feed at rest.
  void EndProgrammingStream();
  // Before a programming stream starts: noted, until the board is seen at rest after it.
  void NoteStreamOpen() {
    Note(StreamNote::Open);
    streaming_ = true;
  }
  // A data byte 0xA5 goes out doubled: between the two the board holds an escape.
  void NoteEscape(bool pending) { Note(pending ? StreamNote::EscapePending : StreamNote::Open); }
  // The device the last OpenPort named, for messages ("/dev/ttyUSB0").
  const std::string& portPath() const { return path_; }
  // What the last set-up of the line could not set, with what to do; empty when it set all.
  const std::string& lineProblem() const { return lineProblem_; }
  // A pause the protocol prescribes, noted on the port (for a trace) and taken.
  void WaitTicks(std::uint32_t n) {
    NotePause(static_cast<std::int64_t>(n) * 838'100 / 1000);
    core::WaitTicks(clock_, n);
  }
  // A pause of the program's own (no protocol step asks for it): taken, not noted.
  void SettleTicks(std::uint32_t n) { core::WaitTicks(clock_, n); }
  std::uint8_t lastByte() const { return lastByte_; }

 private:
  // Waits for one byte up to the board's silence (only the read time-out once the board has
  // been silent in this connection with nothing said, or missed an answer), or up to waitMs
  // when given; a missing answer counts when counted is set.
  std::optional<std::uint8_t> Await(bool counted = true,
                                    std::optional<std::int32_t> waitMs = std::nullopt);
  void Note(StreamNote note);
  void NotePause(std::int64_t nanoseconds) {
    if (pauses_ != nullptr) pauses_->notePause(nanoseconds);
  }
  void Configure();
  // A fresh answer to a line feed that is no stream's answer: the board is at rest, so no stream
  // is left open on this line.
  void SeenAtRest(std::uint8_t answer);
  void StartConnection();
  // Bytes that stand waiting before a command are no answer to it: they are dropped and counted.
  bool DropUnasked();

  core::Clock& clock_;
  core::Host& host_;
  SerialPort& port_;
  const PortMap* names_;
  StreamNotes* notes_;
  PauseNotes* pauses_ = nullptr;
  std::string path_;
  std::string lineProblem_;
  std::string openError_;
  bool portHandle_ = false;
  std::string portLabel_;
  bool hold_ = false;
  std::int32_t heldNumber_ = 0;
  bool portOpen_ = false;
  std::int32_t readTimeoutMs_ = ReadTimeoutMs;
  std::uint8_t lastByte_ = 0;
  std::uint32_t received_ = 0;
  std::uint32_t missed_ = 0;
  std::uint32_t unasked_ = 0;
  // Not one byte has come since the board was first silent in this connection: nothing more
  // will, so each further read waits only the read time-out.
  bool quiet_ = false;
  bool stopped_ = false;
  // The programming stream of this connection is under way (its marker has not gone out).
  bool streaming_ = false;
  StreamNote note_ = StreamNote::None;
  std::string lastCommand_;
  std::string stepLostAt_;
};

}  // namespace vantorelle::link
