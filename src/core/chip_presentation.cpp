#include "core/chip_presentation.h"

#include "core/chip_id_table.h"
#include "core/format.h"

namespace vantorelle::core {

ChipIdentity IdentifyChip(const ChipSignature& signature) {
  ChipIdentity who{std::string(ManufacturerName(signature.manufacturer)), " ", 0};
  if (const MemoryChipRow* row = FindMemoryChip(signature.manufacturer, signature.device)) {
    who.deviceName = row->name;
    who.bootBlockKind = row->bootBlockKind;
  }
  if (const char* name = ControllerName(signature.manufacturer, signature.device, signature.third))
    who.deviceName = name;
  return who;
}

void ShowChipId(Programmer& p, const ChipSignature& signature) {
  auto& id = p.model.idPanel;
  id.visible = true;
  id.edLockbitVisible = id.lbLockbitVisible = false;
  id.edBootBlockIDVisible = id.lbBootBlock2Visible = false;
  id.edBootBlockID2.assign(1, ' ');  // a blank
  id.edLockModeVisible = true;
  const ChipIdentity who = IdentifyChip(signature);
  if (who.bootBlockKind != 0) ShowBootBlock(p, who.bootBlockKind);
  id.edManufacName = who.manufacturerName;
  id.edDeviceName = who.deviceName;
  id.edManufacID = Format(" 0x%02X", signature.manufacturer);
  id.edDeviceID = Format(" 0x%02X", signature.device);
}

void ShowBootBlock(Programmer& p, int kind) {
  auto& id = p.model.idPanel;
  const std::uint8_t bottom = p.state.bootLockBottom;
  const std::uint8_t top = p.state.bootLockTop;
  auto lockOut = [](std::uint8_t b) { return (b & 1) ? " LockOut Enable" : " LockOut Disable"; };
  id.edLockbit = Format(" 0x%02X", bottom);
  id.lbLockbit = "Boot block Bottom";
  id.edLockMode = lockOut(bottom);
  const bool bottomGroup = kind == 1 || kind == 3;
  const bool topGroup = kind == 2 || kind == 3;
  id.edLockbitVisible = id.lbLockbitVisible = id.edLockModeVisible = bottomGroup;
  id.edBootBlockIDVisible = id.lbBootBlock2Visible = id.edBootBlockID2Visible = topGroup;
  id.edBootBlockID = Format(" 0x%02X", top);
  id.lbBootBlock2 = "Boot block Top";
  id.edBootBlockID2 = lockOut(top);
}

std::string DifferenceText(std::uint32_t address, std::uint8_t chipByte, std::uint8_t bufferByte) {
  return Format(" Error at 0x%06X  Chip = 0x%02X  buffer = 0x%02X", address, chipByte, bufferByte);
}

std::string ChipImageCaption(const Programmer& p) {
  return std::string(CaptionPrefix) + p.state.deviceName + " Image";
}

}  // namespace vantorelle::core
