#include "core/format.h"
#include "link/chip_commands.h"
#include "link/chip_id_table.h"

namespace vantorelle::link {

int HexDigitValue(std::uint8_t c) {
  // Compared as a signed character: bytes of 0x80 and above take the second rule.
  const auto sc = static_cast<signed char>(c);
  if (sc >= '0' && sc <= '9') return c & 0x0F;
  return (c & 0x0F) + 9;
}

void ChipCommands::GetID_Cick() {
  // No test of bufferSize: without a device serialMode is clear and the adapter test fails.
  RunChipCommand({.anyBufferSize = true, .adapterCheck = true}, &ChipCommands::ReadSignature);
}

std::uint8_t ChipCommands::ReadHexPair(bool ackAfterSecond) {
  const int high = HexDigitValue(link_.ReadByte());
  link_.SendByte(AckByte);
  const int low = HexDigitValue(link_.ReadByte());
  if (ackAfterSecond) link_.SendByte(AckByte);
  return static_cast<std::uint8_t>((high * 16 + low % 16) % 256);
}

void ChipCommands::ReadSignature() {
  if (ConnectBoard() != 0) return;
  link_.SendText(CommandLine(word::Signature));
  const std::uint8_t manufacturer = ReadHexPair(true);
  const std::uint8_t device = ReadHexPair(true);
  const std::uint8_t third = ReadHexPair(false);
  // Every digit must be the board's own answer: a reply that stopped midway fails.
  if (LostStep()) return;
  p_.state.signatureThirdByte = third;
  p_.state.signatureManufacturer = manufacturer;
  p_.state.signatureDevice = device;
  ShowChipId(manufacturer, device);
  p_.SetOutcome(core::Result::Succeeded);
  link_.ClosePort();
}

void ChipCommands::ShowChipId(std::uint8_t manufacturer, std::uint8_t device) {
  auto& id = p_.model.idPanel;
  id.visible = true;
  id.edLockbitVisible = id.lbLockbitVisible = false;
  id.edBootBlockIDVisible = id.lbBootBlock2Visible = false;
  id.edBootBlockID2.assign(1, ' ');  // a blank
  id.edLockModeVisible = true;
  std::string deviceName = " ";
  if (const MemoryChipRow* row = FindMemoryChip(manufacturer, device)) {
    deviceName = row->name;
    if (row->bootBlockKind != 0) ShowBootBlock(row->bootBlockKind);
  }
  if (const char* name = ControllerName(manufacturer, device, p_.state.signatureThirdByte)) {
    deviceName = name;
  }
  id.edManufacName = std::string(ManufacturerName(manufacturer));
  id.edDeviceName = deviceName;
  id.edManufacID = core::Format(" 0x%02X", manufacturer);
  id.edDeviceID = core::Format(" 0x%02X", device);
}

void ChipCommands::ShowBootBlock(int kind) {
  auto& id = p_.model.idPanel;
  const std::uint8_t bottom = p_.state.bootLockBottom;
  const std::uint8_t top = p_.state.bootLockTop;
  auto lockOut = [](std::uint8_t b) { return (b & 1) ? " LockOut Enable" : " LockOut Disable"; };
  id.edLockbit = core::Format(" 0x%02X", bottom);
  id.lbLockbit = "Boot block Bottom";
  id.edLockMode = lockOut(bottom);
  const bool bottomGroup = kind == 1 || kind == 3;
  const bool topGroup = kind == 2 || kind == 3;
  id.edLockbitVisible = id.lbLockbitVisible = id.edLockModeVisible = bottomGroup;
  id.edBootBlockIDVisible = id.lbBootBlock2Visible = id.edBootBlockID2Visible = topGroup;
  id.edBootBlockID = core::Format(" 0x%02X", top);
  id.lbBootBlock2 = "Boot block Top";
  id.edBootBlockID2 = lockOut(top);
}

void ChipCommands::btnLOCKBIT_Click() {
  p_.model.idPanel.visible = false;
}

}  // namespace vantorelle::link
