#include "core/chip_presentation.h"
#include "core/format.h"
#include "link/chip_commands.h"

namespace vantorelle::link {

void ChipCommands::GetID_Cick() {
  // No test of bufferSize: without a device serialMode is clear and the adapter test fails.
  RunChipCommand({.anyBufferSize = true, .adapterCheck = true}, &ChipCommands::ReadSignature);
}

void ChipCommands::ReadSignature() {
  if (protocol_.ConnectBoard(op_.board) != 0) return;
  link_.SendText(CommandLine(word::Signature));
  const std::uint8_t manufacturer = protocol_.ReadHexPair(true);
  const std::uint8_t device = protocol_.ReadHexPair(true);
  const std::uint8_t third = protocol_.ReadHexPair(false);
  // Every digit must be the board's own answer: a reply that stopped midway fails, and so does
  // one with more than six digits (no 'c' follows the sixth: nothing more may come).
  link_.DropSurplus();
  if (protocol_.LostStep()) return;
  p_.state.signatureThirdByte = third;
  p_.state.signatureManufacturer = manufacturer;
  p_.state.signatureDevice = device;
  core::ShowChipId(p_, manufacturer, device);
  p_.SetOutcome(core::Result::Succeeded);
  link_.ClosePort();
}

void ChipCommands::btnLOCKBIT_Click() {
  p_.model.idPanel.visible = false;
}

}  // namespace vantorelle::link
