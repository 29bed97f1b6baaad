#pragma once

#include <cstdint>
#include <string>

#include "core/outcome.h"

namespace vantorelle::core {

// How the chip operations' results read: who a signature names, the text of a difference.

// Who a signature names: the manufacturer's and the chip's names as the ID panel shows them
// (one leading blank; " [----]" for a manufacturer no row names, a blank for a chip), and the
// boot-block lines a memory chip has (0 none, 1 bottom, 2 top, 3 both).
struct ChipIdentity {
  std::string manufacturerName;
  std::string deviceName;
  int bootBlockKind = 0;
};
ChipIdentity IdentifyChip(const ChipSignature& signature);

// " Error at 0x000234  Chip = 0xFF  buffer = 0x12": what the chip holds at an address against
// what the buffer holds there.
std::string DifferenceText(std::uint32_t address, std::uint8_t chipByte, std::uint8_t bufferByte);

}  // namespace vantorelle::core
