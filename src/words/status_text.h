#pragma once

#include <cstdint>
#include <string>

#include "core/chip_work.h"
#include "core/status.h"

namespace vantorelle::words {

// What a status message says, in the words the window's status line and the command line
// show ("Device Verify OK").
std::string StatusText(const core::Status& status);
// The progress display's caption of an operation ("Reading Chip").
std::string Caption(core::ChipWork work);

// " Error at 0x000234  Chip = 0xFF  buffer = 0x12": what the chip holds at an address against
// what the buffer holds there.
std::string DifferenceText(std::uint32_t address, std::uint8_t chipByte, std::uint8_t bufferByte);

}  // namespace vantorelle::words
