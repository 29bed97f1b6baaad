#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/programmer_state.h"

namespace vantorelle::core {

using DeviceTag = std::int32_t;

// The first two bytes of a chip's signature, as the Electronic ID exchange reads them.
struct SignatureCodes {
  std::uint8_t manufacturer = 0;
  std::uint8_t device = 0;
  friend bool operator==(const SignatureCodes&, const SignatureCodes&) = default;
};

// Everything the program knows of one chip, in one row: its name, its memory, what the board is
// told to set it up, the signature it answers with and the lock modes it offers.
struct ChipRow {
  std::string_view caption;  // the chip's name, as the menu and the Device field show it
  DeviceTag tag;             // the AT89C1051 and 1051U share theirs
  bool enabled;              // false for a chip the board does not program yet
  SignatureCodes signature = {};
  std::uint32_t bufferSize = 0;
  std::string_view deviceCommand = {};  // "D51\n", "D53\n" or "D1051\n"
  std::string_view sizeCommand = {};    // "SIZE" and the last address: "SIZE0FFF\n"
  // Lock modes 1..highestLockMode are offered: the 20-pin chips have no lock bit 3.
  std::int32_t highestLockMode = 0;
  std::uint32_t family = FamilyMcs51;
  // How long the board may take from its reply to "Erase\n" to its verdict. The data sheets of
  // these chips erase them in milliseconds; the bound covers what a board does around the
  // erase (a blank check of its own) and a loaded USB path, and is never under two seconds.
  std::int32_t eraseVerdictMs = 2000;
};

// How long an erase's verdict may take for the chip of this tag (two seconds for a tag no
// chip has).
std::int32_t EraseVerdictMs(DeviceTag tag);

// The chips the board programs, the 40-pin ones first, then the 20-pin ones.
std::span<const ChipRow> Mcs51Chips();
// The chip of a tag: the first row with it. Nothing for a tag no chip has.
std::optional<ChipRow> FindChipByTag(DeviceTag tag);
// The last address a size command names ("SIZE7FF\n" -> 0x7FF), as the board parses it.
std::optional<std::uint32_t> SizeCommandValue(std::string_view sizeCommand);

// The caption of the first catalogue entry with this tag, or empty: the name a stored tag
// gets at start-up.
std::string_view FirstCaptionForTag(DeviceTag tag);

// A chip by name, compared without case (for the command line).
std::optional<ChipRow> FindChip(std::string_view caption);
// The chip that answers with these codes.
std::optional<ChipRow> FindChipBySignature(SignatureCodes codes);

}  // namespace vantorelle::core
