#include "link/programmer_link.h"

#include <array>

#include "core/format.h"

namespace vantorelle::link {

void ProgrammerLink::OpenPort(std::int32_t portNumber) {
  static constexpr std::array<std::string_view, 4> kNames{"COM1", "COM2", "COM3", "COM4"};
  const bool named = portNumber >= 1 && portNumber <= 4;
  if (portHandle_ && hold_ && heldNumber_ == portNumber) {
    // Still open from the last operation of this command: only the line is set up again.
    received_ = 0;
    port_.configure(readTimeoutMs_);
    portOpen_ = true;
    return;
  }
  releasePort();
  if (!named || !port_.open(kNames[static_cast<std::size_t>(portNumber - 1)])) {
    portHandle_ = false;
    programmer_.Message(core::Format("Can not Open port COM %d", portNumber), 0);
    programmer_.SetOutcome(core::Result::Failed, core::Cause::PortNotOpened,
                           named ? port_.lastError() : std::string());
    portOpen_ = false;
    return;
  }
  received_ = 0;
  portHandle_ = true;
  heldNumber_ = portNumber;
  port_.configure(readTimeoutMs_);
  portOpen_ = true;
}

void ProgrammerLink::ClosePort() {
  if (!portHandle_) return;
  SendClosingLineFeeds();
  programmer_.clock().sleepMilliseconds(ReleasePauseMs);
  port_.restoreTimeouts();
  portOpen_ = false;
  if (!hold_) releasePort();
}

void ProgrammerLink::releasePort() {
  if (!portHandle_) return;
  port_.close();
  portHandle_ = false;
  portOpen_ = false;
}

std::uint8_t ProgrammerLink::SendText(std::string_view text) {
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
  const auto b = port_.readByte();
  if (b) {
    lastByte_ = *b;
    ++received_;
  }
  return b;
}

}  // namespace vantorelle::link
