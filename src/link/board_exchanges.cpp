// The exchanges of a connected board that read or change the chip beyond the read stream: the
// signature, the erase, the lock bits and the programming stream. Each owns its bytes on the
// wire; what an operation makes of the answer is ChipCommands'.
#include "link/board_protocol.h"

namespace vantorelle::link {

std::optional<core::ChipSignature> BoardProtocol::SignatureExchange() {
  link_.SendText(CommandLine(word::Signature));
  const std::uint8_t manufacturer = ReadHexPair(true);
  const std::uint8_t device = ReadHexPair(true);
  const std::uint8_t third = ReadHexPair(false);
  // Every digit must be the board's own answer: a reply that stopped midway fails, and so does
  // one with more than six digits (no 'c' follows the sixth: nothing more may come).
  link_.DropSurplus();
  if (FailIfOutOfStep()) return std::nullopt;
  return core::ChipSignature{manufacturer, device, third};
}

bool BoardProtocol::EraseExchange(std::optional<std::uint8_t>* verdict, std::int32_t verdictMs) {
  link_.SendText(CommandLine(word::Erase));
  // No reply at all: the board did not take the command, or is gone.
  if (FailIfOutOfStep()) return false;
  *verdict = link_.ReadVerdict(verdictMs);
  return !EndIfStopped();
}

std::optional<std::uint8_t> BoardProtocol::LockExchange(std::int32_t mode) {
  std::uint8_t r = link_.SendText(CommandLine(std::string(word::Lock) + std::to_string(mode)));
  if (FailIfOutOfStep()) return std::nullopt;
  // The reply is the verdict, 'a' for success; a reply that is no verdict ("working") is
  // followed by the verdict, when one comes within the board's silence.
  if (r != BoardReady && r != BoardFailed) {
    if (const auto verdict = link_.ReadVerdict()) r = *verdict;
  }
  return r;
}

BoardProtocol::ProgramEnd BoardProtocol::ProgramStream(
    std::span<const std::uint8_t> data, const std::function<bool(std::uint32_t)>& step) {
  link_.NoteStreamOpen();
  link_.SendText(CommandLine(word::Program));
  link_.WaitTicks(50000);
  // Without the board's reply the stream may not have started; the data must not go out.
  const ProgramEnd end =
      FailIfOutOfStep(false) ? ProgramEnd{ProgramEnd::Failed} : SendData(data, step);
  // The end-of-data marker goes out in every case, also after a refusal or a cancel.
  link_.EndProgrammingStream();
  return end;
}

BoardProtocol::ProgramEnd BoardProtocol::SendData(std::span<const std::uint8_t> data,
                                                  const std::function<bool(std::uint32_t)>& step) {
  for (std::uint32_t i = 0; i < data.size(); ++i) {
    const std::uint8_t b = data[i];
    // 0xA5 ends the data when followed by 0x00, so a data byte 0xA5 goes out doubled.
    // Between the two the board holds an escape, which the stream note records: a run cut off
    // there is ended by 0x00 alone.
    if (b == EscapeByte) {
      link_.SendByte(EscapeByte);
      link_.NoteEscape(true);
      link_.WaitTicks(20000);
    }
    link_.SendByte(b);
    if (b == EscapeByte) link_.NoteEscape(false);
    const auto answer = link_.ReadStreamByte();
    if (EndIfStopped(false)) return {ProgramEnd::Failed, i, i + 1};
    if (!answer) {
      StreamStopped(i);
      return {ProgramEnd::Failed, i, i + 1};
    }
    // One answer per byte: more is the board's (or the line's) surplus, not the chip's doing.
    // A refusal is looked at a moment longer, since a flood may begin with the answer itself.
    if (*answer != AckByte) link_.SettleTicks(2400);
    if (link_.DropSurplus()) {
      SurplusAt(i);
      return {ProgramEnd::Failed, i, i + 1};
    }
    if (*answer != AckByte) return {ProgramEnd::Refused, i, i + 1};
    if (step(i)) return {ProgramEnd::Failed, i, i + 1};
  }
  return {ProgramEnd::Complete, 0, static_cast<std::uint32_t>(data.size())};
}

}  // namespace vantorelle::link
