#include "core/chip_presentation.h"

#include "core/chip_id_table.h"
#include "core/format.h"

namespace vantorelle::core {

void ShowChipId(Programmer& p, std::uint8_t manufacturer, std::uint8_t device) {
  auto& id = p.model.idPanel;
  id.visible = true;
  id.edLockbitVisible = id.lbLockbitVisible = false;
  id.edBootBlockIDVisible = id.lbBootBlock2Visible = false;
  id.edBootBlockID2.assign(1, ' ');  // a blank
  id.edLockModeVisible = true;
  std::string deviceName = " ";
  if (const MemoryChipRow* row = FindMemoryChip(manufacturer, device)) {
    deviceName = row->name;
    if (row->bootBlockKind != 0) ShowBootBlock(p, row->bootBlockKind);
  }
  if (const char* name = ControllerName(manufacturer, device, p.state.signatureThirdByte)) {
    deviceName = name;
  }
  id.edManufacName = std::string(ManufacturerName(manufacturer));
  id.edDeviceName = deviceName;
  id.edManufacID = Format(" 0x%02X", manufacturer);
  id.edDeviceID = Format(" 0x%02X", device);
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
  return std::string(CaptionPrefix) + p.model.edDevice + " Image";
}

}  // namespace vantorelle::core
