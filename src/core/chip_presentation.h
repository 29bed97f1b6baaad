#pragma once

#include <cstdint>
#include <string>

#include "core/programmer.h"

namespace vantorelle::core {

// How the chip operations' results look in the window model: the Electronic ID panel's lines,
// the text of a difference, the caption after a read. The operations decide; these show.

// Who a signature names: the manufacturer's and the chip's names as the ID panel shows them
// (one leading blank; " [----]" for a manufacturer no row names, a blank for a chip), and the
// boot-block lines a memory chip has (0 none, 1 bottom, 2 top, 3 both).
struct ChipIdentity {
  std::string manufacturerName;
  std::string deviceName;
  int bootBlockKind = 0;
};
ChipIdentity IdentifyChip(const ChipSignature& signature);

// The Electronic ID panel for a signature: the manufacturer's and the chip's names and codes,
// and the boot-block lines of a memory chip that has them.
void ShowChipId(Programmer& p, const ChipSignature& signature);
// The boot-block lines of the panel: 1 bottom, 2 top, 3 both.
void ShowBootBlock(Programmer& p, int kind);
// " Error at 0x000234  Chip = 0xFF  buffer = 0x12": what the chip holds at an address against
// what the buffer holds there.
std::string DifferenceText(std::uint32_t address, std::uint8_t chipByte, std::uint8_t bufferByte);
// The caption after a chip was read into the buffer.
std::string ChipImageCaption(const Programmer& p);

}  // namespace vantorelle::core
