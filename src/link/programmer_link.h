#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/programmer.h"
#include "link/serial_port.h"

namespace vantorelle::link {

// The serial transport with its timing. Holds an open port only during one chip operation.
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

  ProgrammerLink(core::Programmer& programmer, SerialPort& port)
      : programmer_(programmer), port_(port) {}

  // A slow link (a Bluetooth or network serial port) needs more than the 50 ms; so do tests
  // whose board is another process that a loaded machine may not schedule in time.
  void setReadTimeout(std::int32_t ms) { readTimeoutMs_ = ms; }
  std::int32_t readTimeout() const { return readTimeoutMs_; }

  void OpenPort(std::int32_t portNumber);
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
  void SendClosingLineFeeds() {
    for (int i = 0; i < 5; ++i) SendText("\n");
  }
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
  // Ends a programming stream that the board may still be inside (a run killed or cut off in
  // its stream), without a data byte: when the port says such a run may have been left, the
  // board's escape lapses first; then the end-of-data marker, which a board at rest ignores.
  void EndStrayStream();
  // After the resynchronising line feeds: what a board met inside a command sent beyond one
  // answer per line feed (the rest of a reply) is let arrive and dropped; it is no answer.
  void Settle();
  // The end-of-data marker 0xA5 0x00, as every programming stream ends; the port's note of an
  // open stream goes with it.
  void EndProgrammingStream();
  // Before a programming stream starts: noted, until its end-of-data marker goes out.
  void NoteStreamOpen() { port_.noteStream(true); }
  std::string portPath() const { return port_.path(); }
  void WaitTicks(std::uint32_t n) { core::WaitTicks(programmer_.clock(), n); }
  std::uint8_t lastByte() const { return lastByte_; }

 private:
  // Waits for one byte up to the board's silence (the read time-out once the board fell silent
  // in this connection); counts a missing answer.
  std::optional<std::uint8_t> Await();
  void StartConnection();
  // Bytes that stand waiting before a command are no answer to it: they are dropped and counted.
  void DropUnasked();

  core::Programmer& programmer_;
  SerialPort& port_;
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
  std::string lastCommand_;
  std::string stepLostAt_;
};

}  // namespace vantorelle::link
