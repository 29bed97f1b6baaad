/*
 * Names a chip by looking its signature up in the memory chip and controller tables, and words a
 * mismatch between chip and buffer.
 */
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
  // Looked up last, so a controller name replaces a memory chip's name, while bootBlockKind stays
  // as the memory row set it.
  if (const char* name = ControllerName(signature.manufacturer, signature.device, signature.third))
    who.deviceName = name;
  return who;
}

std::string DifferenceText(std::uint32_t address, std::uint8_t chipByte, std::uint8_t bufferByte) {
  return Format(" Error at 0x%06X  Chip = 0x%02X  buffer = 0x%02X", address, chipByte, bufferByte);
}

}  // namespace vantorelle::core
