/*
 * Looks chips up in one constant table by tag, caption or signature, and decodes the last address
 * from a size command. Each lookup scans from the top and returns the first match, so row order
 * decides between rows that share a tag. The string views in a returned row point at literals and
 * outlive the copy.
 */
#include "core/device_catalogue.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/text.h"

namespace vantorelle::core {
namespace {

// The AT89S8252 row sends "SIZE7FF\n" (three digits, 0x7FF), unlike every other row, which
// carries the last address of its memory in four digits. The board relies on exactly these
// texts.
constexpr std::array<ChipRow, 9> kMcs51Chips{{
    {"AT89C51", 101, true, {0x1E, 0x51}, 4096, "D51\n", "SIZE0FFF\n", 3},
    {"AT89C52", 102, true, {0x1E, 0x52}, 8192, "D51\n", "SIZE1FFF\n", 3},
    {"AT89S8252", 103, true, {0x1E, 0x72}, 10240, "D53\n", "SIZE7FF\n", 3},
    {"AT89S53", 104, true, {0x1E, 0x53}, 12288, "D53\n", "SIZE2FFF\n", 3},
    {"AT89C55WD", 105, false, {0x1E, 0x55}, 20480, "D51\n", "SIZE4FFF\n", 3},
    {"AT89C1051", 121, true, {0x1E, 0x11}, 1024, "D1051\n", "SIZE03FF\n", 2},
    {"AT89C1051U", 121, true, {0x1E, 0x12}, 1024, "D1051\n", "SIZE03FF\n", 2},
    {"AT89C2051", 122, true, {0x1E, 0x21}, 2048, "D1051\n", "SIZE07FF\n", 2},
    {"AT89C4051", 123, true, {0x1E, 0x41}, 4096, "D1051\n", "SIZE0FFF\n", 2},
}};

}  // namespace

std::optional<ChipRow> FindChipByTag(DeviceTag tag) {
  for (const auto& row : kMcs51Chips) {
    if (row.tag == tag) return row;
  }
  return std::nullopt;
}

std::int32_t EraseVerdictMs(DeviceTag tag) {
  const auto row = FindChipByTag(tag);
  // An unknown tag counts as 0, which the floor lifts to 2000; a row can only lengthen the wait.
  return std::max(row ? row->eraseVerdictMs : 0, 2000);
}

std::optional<std::uint32_t> SizeCommandValue(std::string_view sizeCommand) {
  if (!sizeCommand.starts_with("SIZE") || !sizeCommand.ends_with('\n')) return std::nullopt;
  // The checks above ensure at least five characters, so the subtraction cannot wrap: "SIZE7FF\n"
  // has 8, leaving 3 digits.
  const std::string_view digits = sizeCommand.substr(4, sizeCommand.size() - 5);
  // Eight hex digits fill 32 bits; a ninth would overflow value.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : digits) {
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                  : -1;
    // Lower-case hex digits are rejected too.
    if (digit < 0) return std::nullopt;
    // For "7FF" value goes 7, 127, 2047.
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

std::span<const ChipRow> Mcs51Chips() {
  return kMcs51Chips;
}

std::string_view FirstCaptionForTag(DeviceTag tag) {
  for (const auto& entry : kMcs51Chips) {
    // Tag 121 gives "AT89C1051", never "AT89C1051U".
    if (entry.tag == tag) return entry.caption;
  }
  return {};
}

std::optional<ChipRow> FindChipBySignature(SignatureCodes codes) {
  for (const auto& entry : kMcs51Chips) {
    // Both bytes must match; 0x1E, 0x12 finds the AT89C1051U, which its tag cannot.
    if (entry.signature == codes) return entry;
  }
  return std::nullopt;
}

std::optional<ChipRow> FindChip(std::string_view caption) {
  for (const auto& entry : kMcs51Chips) {
    if (EqualsNoCase(entry.caption, caption)) return entry;
  }
  return std::nullopt;
}

}  // namespace vantorelle::core
