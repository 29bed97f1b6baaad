#include "link/programmer_link.h"

#include <algorithm>
#include <array>

#include "core/format.h"
#include "link/protocol.h"

namespace vantorelle::link {

void ProgrammerLink::OpenPort(std::int32_t portNumber) {
  static constexpr std::array<std::string_view, 4> kNames{"COM1", "COM2", "COM3", "COM4"};
  const bool named = portNumber >= 1 && portNumber <= 4;
  if (portHandle_ && hold_ && heldNumber_ == portNumber) {
    // Still open from the last operation of this command: only the line is set up again.
    StartConnection();
    port_.configure(readTimeoutMs_);
    portOpen_ = true;
    return;
  }
  releasePort();
  if (!named || !port_.open(kNames[static_cast<std::size_t>(portNumber - 1)])) {
    portHandle_ = false;
    programmer_.Message(portLabel_.empty() ? core::Format("Can not Open port COM %d", portNumber)
                                           : "Can not Open port " + portLabel_,
                        0);
    programmer_.SetOutcome(core::Result::Failed, core::Cause::PortNotOpened,
                           named ? port_.lastError() : std::string());
    portOpen_ = false;
    return;
  }
  StartConnection();
  portHandle_ = true;
  heldNumber_ = portNumber;
  port_.configure(readTimeoutMs_);
  portOpen_ = true;
}

void ProgrammerLink::ClosePort() {
  if (!portHandle_) return;
  SendClosingLineFeeds();
  programmer_.clock().sleepMilliseconds(ReleasePauseMs);
  port_.restoreLineState();
  portOpen_ = false;
  if (!hold_) releasePort();
}

void ProgrammerLink::releasePort() {
  if (!portHandle_) return;
  port_.close();
  portHandle_ = false;
  portOpen_ = false;
}

void ProgrammerLink::StartConnection() {
  // Nothing of an earlier connection counts in this one, not even its last byte.
  received_ = missed_ = unasked_ = 0;
  lastByte_ = 0;
  lastCommand_ = "a status request";
  stepLostAt_.clear();
}

void ProgrammerLink::EndProgrammingStream() {
  SendByte(EscapeByte);
  WaitTicks(1000);
  SendByte(0x00);
  WaitTicks(1000);
  port_.noteStream(false);  // the marker went out: no stream is left open
}

void ProgrammerLink::EndStrayStream() {
  // Inside a stream, 0xA5 0x00 ends the data; but a board that already holds the first 0xA5 of
  // a pair would take a second 0xA5 as data. Its escape lapses when nothing follows it, so a
  // run that may have been left inside its stream waits for that first.
  if (port_.streamMayBeOpen()) programmer_.clock().sleepMilliseconds(EscapeLapseMs + 100);
  EndProgrammingStream();
}

void ProgrammerLink::Settle() {
  WaitTicks(2400);  // two milliseconds: several bytes' time on the line
  port_.discardInput();
}

void ProgrammerLink::DropUnasked() {
  const std::size_t dropped = port_.discardInput();
  if (dropped == 0) return;
  if (inStep()) stepLostAt_ = lastCommand_;
  unasked_ += static_cast<std::uint32_t>(dropped);
}

std::uint8_t ProgrammerLink::SendText(std::string_view text) {
  DropUnasked();
  if (text.size() > 1)
    lastCommand_ = std::string(text.substr(0, text.find(static_cast<char>(LineFeed))));
  for (char c : text) {
    SendByte(static_cast<std::uint8_t>(c));
    WaitTicks(TextPauseTicks);
  }
  return ReadByte();
}

std::uint8_t ProgrammerLink::ReadByte() {
  ReadStreamByte();  // keeps the byte it received as the last one
  return lastByte_;
}

std::optional<std::uint8_t> ProgrammerLink::ReadStreamByte() {
  return Await();
}

std::optional<std::uint8_t> ProgrammerLink::Await() {
  std::optional<std::uint8_t> b = port_.readByte();
  if (!b) {
    // Late, not yet missing: read on until the board has been silent long enough. Once a
    // connection missed an answer, a dead board costs the read time-out per read.
    auto& clock = programmer_.clock();
    const std::int64_t waitMs =
        answerMissed() ? 0 : std::max(SilenceMs, readTimeoutMs_) - readTimeoutMs_;
    const std::int64_t deadline = clock.now() + waitMs * clock.frequency() / 1000;
    // Each read waits the port's time-out; a port that returns at once (a hang-up) still ends.
    const std::int64_t tries = 4 * (waitMs / std::max(1, readTimeoutMs_)) + 4;
    for (std::int64_t i = 0; !b && i < tries && clock.now() < deadline; ++i) b = port_.readByte();
  }
  if (b) {
    lastByte_ = *b;
    ++received_;
    return b;
  }
  if (inStep()) stepLostAt_ = lastCommand_;
  ++missed_;
  return std::nullopt;
}

}  // namespace vantorelle::link
