#include "link/chip_commands.h"

namespace vantorelle::link {
namespace {

constexpr std::string_view kCannotCommunicate = " Can not Communicate Vantorelle board";
constexpr std::string_view kCommunicateOk = "Communicate Vantorelle OK";

}  // namespace

std::uint8_t ChipCommands::ExchangeLineFeeds(int count) {
  std::uint8_t last = 0;
  for (int i = 0; i < count; ++i) {
    link_.SendByte('\n');
    last = link_.ReadByte();
  }
  return last;
}

std::string ChipCommands::ReadSixCharacters() {
  std::string text(1, static_cast<char>(link_.ReadByte()));
  for (int i = 0; i < 5; ++i) {  // no 'c' follows the sixth
    link_.SendByte(AckByte);
    text += static_cast<char>(link_.ReadByte());
  }
  return text;
}

std::uint8_t ChipCommands::SendChipSetup() {
  std::uint8_t answer = 0;
  for (const std::string& command :
       {op_.deviceCommand, CommandLine(word::Supply12V), op_.sizeCommand}) {
    link_.SendText(command);
    link_.SendByte('\n');
    answer = link_.ReadByte();
  }
  return answer;
}

bool ChipCommands::Resynchronise(int count) {
  for (int i = 0; i < count; ++i) {
    const std::uint32_t before = link_.bytesReceived();
    link_.SendByte('\n');
    const std::uint8_t answer = link_.ReadByte();
    if (link_.bytesReceived() != before && (answer == AckByte || answer == ByteRefused)) {
      // A board that takes line feeds as data is inside a programming stream that the marker
      // did not end; the next line feeds would be data too.
      p_.Message("The board was left inside a programming stream: ending it", 0);
      link_.EndProgrammingStream();
      link_.SendClosingLineFeeds();
      return false;
    }
  }
  return true;
}

void ChipCommands::FailHandshake(core::Cause cause) {
  p_.SetOutcome(core::Result::Failed, cause, link_.portPath());
  link_.ClosePort();
}

int ChipCommands::ConnectBoard() {
  link_.OpenPort(op_.portNumber);
  link_.WaitTicks(1000);
  if (!link_.portOpen()) {
    link_.ClosePort();
    return 1;
  }
  // A stream left open by a run that was killed or cut off is ended without a data byte; then
  // the resynchronising line feeds.
  link_.EndStrayStream();
  if (!Resynchronise(4)) Resynchronise(4);
  link_.Settle();
  link_.SendText(CommandLine(word::Version));
  link_.WaitTicks(1000);
  p_.model.edVersion = "0x" + ReadSixCharacters();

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
  if (!silentBoard && LostStep()) return 1;
  if (!checkOk) {
    p_.Message(" checksum error Korvo", 0);
    FailHandshake(silentBoard ? core::Cause::NoBoardAnswer : core::Cause::FirmwareCheck);
    return 1;
  }
  const bool ready = ExchangeLineFeeds(3) == BoardReady && SendChipSetup() == BoardReady;
  if (LostStep()) return 1;
  if (!ready) {
    p_.Message(kCannotCommunicate, 0);
    FailHandshake(core::Cause::BoardNotReady);
    return 1;
  }
  p_.Message(kCommunicateOk, 0);
  return 0;
}

void ChipCommands::QueryVersion() {
  if (p_.state.operationRunning) return;
  p_.BeginOutcome();
  p_.state.cancelRequested = false;
  TakeOperationValues();
  link_.OpenPort(op_.portNumber);
  link_.WaitTicks(1000);
  if (!link_.portOpen()) {
    link_.ClosePort();
    return;
  }
  link_.EndStrayStream();
  if (!Resynchronise(4)) Resynchronise(4);
  link_.Settle();
  link_.SendText(CommandLine(word::Version));
  link_.WaitTicks(10000);
  p_.model.edVersion = ReadSixCharacters();
  // A board silent from the start is reported by the status check below as no board at all;
  // one that answered in part fails on the answer it missed.
  const bool statusReady = ExchangeLineFeeds(4) == BoardReady;
  if (link_.bytesReceived() > 0 && LostStep()) return;
  if (!statusReady) {
    p_.Message(kCannotCommunicate, 0);
    FailHandshake(link_.bytesReceived() == 0 ? core::Cause::NoBoardAnswer
                                             : core::Cause::BoardNotReady);
    return;
  }
  const bool setupReady = SendChipSetup() == BoardReady;
  if (LostStep()) return;
  if (setupReady) {
    p_.Message(kCommunicateOk, 0);
    p_.SetOutcome(core::Result::Succeeded);
    link_.ClosePort();
  } else {
    p_.Message(kCannotCommunicate, 0);
    FailHandshake(core::Cause::BoardNotReady);
  }
}

}  // namespace vantorelle::link
