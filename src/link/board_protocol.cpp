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
  for (const std::string& command : {op_.deviceCommand, std::string("U12V\n"), op_.sizeCommand}) {
    const std::uint32_t before = link_.bytesReceived();
    link_.SendText(command);
    link_.SendByte('\n');
    answer = link_.ReadByte();
    if (link_.bytesReceived() == before) return 0;  // a repeated byte is no answer
  }
  return answer;
}

bool ChipCommands::Resynchronise(int count) {
  for (int i = 0; i < count; ++i) {
    const std::uint32_t before = link_.bytesReceived();
    link_.SendByte('\n');
    const std::uint8_t answer = link_.ReadByte();
    if (link_.bytesReceived() != before && (answer == AckByte || answer == ByteRefused)) {
      // Each line feed so far was taken as a data byte; the next ones would be too.
      p_.Message("The board was left inside a programming stream: ending it", 0);
      EndProgrammingStream();
      link_.SendClosingLineFeeds();
      return false;
    }
  }
  return true;
}

void ChipCommands::EndProgrammingStream() {
  link_.SendByte(EscapeByte);
  link_.WaitTicks(1000);
  link_.SendByte(0x00);
  link_.WaitTicks(1000);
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
  // Resynchronise; a board found inside a programming stream is brought back, then the
  // connection starts again, once.
  if (!Resynchronise(4)) Resynchronise(4);
  link_.SendText("Vers\n");
  link_.WaitTicks(1000);
  p_.model.edVersion = "0x" + ReadSixCharacters();

  ExchangeLineFeeds(3);
  link_.SendText("Vers\n");
  link_.WaitTicks(10000);
  bool checkOk = true;
  for (char expected : FirmwareCheckString) {  // all six exchanges, even after a difference
    link_.SendByte(AckByte);
    if (link_.ReadByte() != static_cast<std::uint8_t>(expected)) checkOk = false;
  }
  if (!checkOk) {
    p_.Message(" checksum error Korvo", 0);
    FailHandshake(link_.bytesReceived() == 0 ? core::Cause::NoBoardAnswer
                                             : core::Cause::FirmwareCheck);
    return 1;
  }
  if (ExchangeLineFeeds(3) != BoardReady || SendChipSetup() != BoardReady) {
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
  TakeOperationValues();
  link_.OpenPort(op_.portNumber);
  link_.WaitTicks(1000);
  if (!link_.portOpen()) {
    link_.ClosePort();
    return;
  }
  if (!Resynchronise(4)) Resynchronise(4);
  const std::uint32_t before = link_.bytesReceived();
  link_.SendText("Vers\n");
  link_.WaitTicks(10000);
  p_.model.edVersion = ReadSixCharacters();
  // A board silent from the start is reported by the status check below as no board at all.
  if (before > 0 && NoFreshAnswer(before, "Vers")) return;
  if (ExchangeLineFeeds(4) != BoardReady) {
    p_.Message(kCannotCommunicate, 0);
    FailHandshake(link_.bytesReceived() == 0 ? core::Cause::NoBoardAnswer
                                             : core::Cause::BoardNotReady);
    return;
  }
  if (SendChipSetup() == BoardReady) {
    p_.Message(kCommunicateOk, 0);
    p_.SetOutcome(core::Result::Succeeded);
    link_.ClosePort();
  } else {
    p_.Message(kCannotCommunicate, 0);
    FailHandshake(core::Cause::BoardNotReady);
  }
}

}  // namespace vantorelle::link
