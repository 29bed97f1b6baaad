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
  void releasePort();
  // The five line feeds that end every exchange, each with its read.
  void SendClosingLineFeeds() {
    for (int i = 0; i < 5; ++i) SendText("\n");
  }
  void SendByte(std::uint8_t b) { port_.sendByte(b); }
  // Sends every byte with a 200-tick pause after each, then returns the board's first reply.
  std::uint8_t SendText(std::string_view text);
  // A received byte; after a time-out the byte of the last successful read again.
  std::uint8_t ReadByte();
  // A byte inside a data stream: nothing after a time-out, since repeating the last byte there
  // would pass a dead board off as data.
  std::optional<std::uint8_t> ReadStreamByte();
  // Bytes received since the port was opened: none means no board answered at all.
  std::uint32_t bytesReceived() const { return received_; }
  std::string portPath() const { return port_.path(); }
  void WaitTicks(std::uint32_t n) { core::WaitTicks(programmer_.clock(), n); }
  std::uint8_t lastByte() const { return lastByte_; }

 private:
  core::Programmer& programmer_;
  SerialPort& port_;
  bool portHandle_ = false;
  bool hold_ = false;
  std::int32_t heldNumber_ = 0;
  bool portOpen_ = false;
  std::int32_t readTimeoutMs_ = ReadTimeoutMs;
  std::uint8_t lastByte_ = 0;
  std::uint32_t received_ = 0;  // survives from one operation to the next
};

}  // namespace vantorelle::link
