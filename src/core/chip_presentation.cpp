/*
 * Names a signature from two tables, trying the memory chips first and the controllers second.
 */
#include "core/chip_presentation.h"

#include "core/chip_id_table.h"

namespace vantorelle::core {

ChipIdentity IdentifyChip(const ChipSignature& signature) {
  ChipIdentity who{std::string(ManufacturerName(signature.manufacturer)), " ", 0};
  if (const MemoryChipRow* row = FindMemoryChip(signature.manufacturer, signature.device)) {
    who.deviceName = row->name;
    who.bootBlockKind = row->bootBlockKind;
  }
  // A controller name replaces a memory chip's, yet bootBlockKind keeps what the memory row set.
  if (const char* name = ControllerName(signature.manufacturer, signature.device, signature.third))
    who.deviceName = name;
  return who;
}

}  // namespace vantorelle::core
