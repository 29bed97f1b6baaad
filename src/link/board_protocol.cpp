#include "link/board_protocol.h"

#include "core/format.h"

namespace vantorelle::link {

using core::Said;

std::uint8_t BoardProtocol::ExchangeLineFeeds(int count) {
  std::uint8_t last = 0;
  for (int i = 0; i < count; ++i) {
    link_.SendByte('\n');
    last = link_.ReadByte();
  }
  return last;
}

std::string BoardProtocol::ReadSixCharacters() {
  std::string text(1, static_cast<char>(link_.ReadByte()));
  for (int i = 0; i < 5; ++i) {  // no 'c' follows the sixth
    link_.SendByte(AckByte);
    text += static_cast<char>(link_.ReadByte());
  }
  return text;
}

std::uint8_t BoardProtocol::SendChipSetup(const BoardSetup& setup) {
  std::uint8_t answer = 0;
  for (const std::string& command :
       {setup.deviceCommand, CommandLine(word::Supply12V), setup.sizeCommand}) {
    link_.SendText(command);
    link_.SendByte('\n');
    answer = link_.ReadByte();
  }
  return answer;
}

bool BoardProtocol::Resynchronise(int count) {
  for (int i = 0; i < count; ++i) {
    link_.SendByte('\n');
    // The answers are discarded: a missing one (a board that took stray bytes and this line
    // feed for a command it does not know) or an unexpected one is no failure.
    const auto answer = link_.ReadDiscardedAnswer();
    if (answer && (*answer == AckByte || *answer == ByteRefused)) {
      // A board that takes line feeds as data is inside a programming stream that nothing
      // ended; the next line feeds would be data too.
      report_.Show(Said::LeftInStream, core::MessageKind::Info);
      link_.NoteStreamOpen();
      link_.EndProgrammingStream();
      link_.SendClosingLineFeeds();
      return false;
    }
  }
  return true;
}

void BoardProtocol::FailHandshake(core::Cause cause) {
  report_.Settle(core::Result::Failed, cause, link_.portPath());
  link_.ClosePort();
}

bool BoardProtocol::OpenAndResynchronise(const BoardSetup& setup) {
  if (!link_.OpenPort(setup.portNumber)) {
    report_.Show({Said::CannotOpenPort, link_.portName(setup.portNumber)}, core::MessageKind::Info);
    report_.Settle(core::Result::Failed, core::Cause::PortNotOpened, link_.openError());
  }
  link_.WaitTicks(1000);
  if (!link_.portOpen()) {
    link_.ClosePort();
    return false;
  }
  // A stream that a run killed or cut off may have left open is ended without a data byte (only
  // then: a normal connection sends the protocol's bytes alone); then the resynchronising line
  // feeds, again once when they found the board inside a stream.
  link_.EndStrayStream();
  if (!Resynchronise(4)) Resynchronise(4);
  link_.Settle();
  return true;
}

int BoardProtocol::ConnectBoard(const BoardSetup& setup) {
  if (!OpenAndResynchronise(setup)) return 1;
  link_.SendText(CommandLine(word::Version));
  link_.WaitTicks(1000);
  report_.VersionRead("0x" + ReadSixCharacters(), false);

  ExchangeLineFeeds(3);
  link_.SendText(CommandLine(word::Version));
  link_.WaitTicks(10000);
  bool checkOk = true;
  for (char expected : FirmwareCheckString) {  // all six exchanges, even after a difference
    link_.SendByte(AckByte);
    if (link_.ReadByte() != static_cast<std::uint8_t>(expected)) checkOk = false;
  }
  // A board silent from the start fails the check as a board that is not there; one that
  // answered and then missed an answer (or part of the version text or the check string) fails
  // on that, whatever it sent before.
  const bool silentBoard = link_.bytesReceived() == 0;
  if (EndIfStopped() || (!silentBoard && FailIfOutOfStep())) return 1;
  if (!checkOk) {
    report_.Show(Said::ChecksumErrorKorvo, core::MessageKind::Info);
    FailHandshake(silentBoard ? core::Cause::NoBoardAnswer : core::Cause::FirmwareCheck);
    return 1;
  }
  const bool ready = ExchangeLineFeeds(3) == BoardReady && SendChipSetup(setup) == BoardReady;
  if (FailIfOutOfStep()) return 1;
  if (!ready) {
    report_.Show(Said::CannotCommunicate, core::MessageKind::Info);
    FailHandshake(core::Cause::BoardNotReady);
    return 1;
  }
  report_.Show(Said::Communicating, core::MessageKind::Info);
  return 0;
}

void BoardProtocol::QueryVersion(const BoardSetup& setup) {
  if (!OpenAndResynchronise(setup)) return;
  link_.SendText(CommandLine(word::Version));
  link_.WaitTicks(10000);
  const std::string version = ReadSixCharacters();
  report_.VersionRead(version, false);
  // A board silent from the start is reported by the status check below as no board at all;
  // one that answered in part fails on the answer it missed.
  const bool statusReady = ExchangeLineFeeds(4) == BoardReady;
  if (EndIfStopped() || (link_.bytesReceived() > 0 && FailIfOutOfStep())) return;
  if (!statusReady) {
    report_.Show(Said::CannotCommunicate, core::MessageKind::Info);
    FailHandshake(link_.bytesReceived() == 0 ? core::Cause::NoBoardAnswer
                                             : core::Cause::BoardNotReady);
    return;
  }
  const bool setupReady = SendChipSetup(setup) == BoardReady;
  if (FailIfOutOfStep()) return;
  if (setupReady) {
    report_.Show(Said::Communicating, core::MessageKind::Info);
    report_.Settle(core::Result::Succeeded, core::Cause::None, {});
    report_.VersionRead(version, true);
    link_.ClosePort();
  } else {
    report_.Show(Said::CannotCommunicate, core::MessageKind::Info);
    FailHandshake(core::Cause::BoardNotReady);
  }
}

void BoardProtocol::StreamStopped(std::uint32_t address) {
  report_.Show({Said::StreamStopped, std::uint64_t{address}}, core::MessageKind::Warning);
  report_.Settle(core::Result::Failed, core::Cause::StreamStopped, core::Format("0x%06X", address),
                 address);
}

void BoardProtocol::SurplusAt(std::uint32_t address) {
  report_.Show({Said::Surplus, std::uint64_t{address}}, core::MessageKind::Warning);
  report_.Settle(core::Result::Failed, core::Cause::Surplus, link_.portPath(), address);
}

void BoardProtocol::CloseAfterStream(StreamEnd& end, std::uint32_t count) {
  const std::uint32_t before = link_.unaskedBytes();
  link_.ClosePort();
  if (end == StreamEnd::Complete && link_.unaskedBytes() - before > 1) {
    SurplusAt(count);
    end = StreamEnd::Surplus;
  }
}

bool BoardProtocol::EndIfStopped(bool close) {
  if (!link_.stopped()) return false;
  report_.Stopped();
  report_.Show(Said::Interrupted, core::MessageKind::Warning);
  report_.Settle(core::Result::Cancelled, core::Cause::None, {});
  if (close) link_.ClosePort();
  return true;
}

bool BoardProtocol::FailIfOutOfStep(bool close) {
  if (EndIfStopped(close)) return true;
  if (link_.inStep()) return false;
  const std::string& command = link_.stepLostAt();
  if (link_.answerMissed()) {
    report_.Show({Said::NoAnswerTo, command}, core::MessageKind::Warning);
    report_.Settle(core::Result::Failed, core::Cause::NoAnswer, link_.portPath());
  } else {
    report_.Show({Said::OutOfTurn, command}, core::MessageKind::Warning);
    report_.Settle(core::Result::Failed, core::Cause::OutOfStep, link_.portPath());
  }
  if (close) link_.ClosePort();
  return true;
}

BoardProtocol::StreamEnd BoardProtocol::ReadStream(
    std::uint32_t count, const std::function<bool(std::uint32_t, std::uint8_t)>& accept,
    const std::function<bool(std::uint32_t)>& step) {
  link_.SendText(CommandLine(word::Read));
  // A reply to the command that came late would be taken for the byte of address 0.
  if (FailIfOutOfStep(false)) return StreamEnd::Quiet;
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto b = link_.ReadStreamByte();
    if (EndIfStopped(false)) return StreamEnd::Cancelled;
    if (!b) {
      StreamStopped(i);
      return StreamEnd::Quiet;
    }
    // The board sends the next byte only after the next 'c': one waiting now came unasked.
    if (link_.DropSurplus()) {
      SurplusAt(i);
      return StreamEnd::Surplus;
    }
    link_.SendByte(AckByte);
    if (!accept(i, *b)) return StreamEnd::Refused;
    if (step(i)) return StreamEnd::Cancelled;
  }
  return StreamEnd::Complete;
}

int HexDigitValue(std::uint8_t c) {
  // Compared as a signed character: bytes of 0x80 and above take the second rule.
  const auto sc = static_cast<signed char>(c);
  if (sc >= '0' && sc <= '9') return c & 0x0F;
  return (c & 0x0F) + 9;
}

std::uint8_t BoardProtocol::ReadHexPair(bool ackAfterSecond) {
  const int high = HexDigitValue(link_.ReadByte());
  link_.SendByte(AckByte);
  const int low = HexDigitValue(link_.ReadByte());
  if (ackAfterSecond) link_.SendByte(AckByte);
  return static_cast<std::uint8_t>((high * 16 + low % 16) % 256);
}

}  // namespace vantorelle::link
