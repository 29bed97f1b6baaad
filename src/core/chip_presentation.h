#pragma once

#include <cstdint>
#include <string>

#include "core/programmer.h"

namespace vantorelle::core {

// How the chip operations' results look in the window model: the Electronic ID panel's lines,
// the text of a difference, the caption after a read. The operations decide; these show.

// The Electronic ID panel for a signature: the manufacturer's and the chip's names and codes,
// and the boot-block lines of a memory chip that has them.
void ShowChipId(Programmer& p, std::uint8_t manufacturer, std::uint8_t device);
// The boot-block lines of the panel: 1 bottom, 2 top, 3 both.
void ShowBootBlock(Programmer& p, int kind);
// " Error at 0x000234  Chip = 0xFF  buffer = 0x12": what the chip holds at an address against
// what the buffer holds there.
std::string DifferenceText(std::uint32_t address, std::uint8_t chipByte, std::uint8_t bufferByte);
// The caption after a chip was read into the buffer.
std::string ChipImageCaption(const Programmer& p);

}  // namespace vantorelle::core
