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
constexpr std::array<ChipRow, 10> kVantorelleMenu{{
    {"AT89C512", "AT89C51", 101, true, false, {0x1E, 0x51}, 4096, "D51\n", "SIZE0FFF\n", 3},
    {"AT89C522", "AT89C52", 102, true, false, {0x1E, 0x52}, 8192, "D51\n", "SIZE1FFF\n", 3},
    {"AT89S82521", "AT89S8252", 103, true, false, {0x1E, 0x72}, 10240, "D53\n", "SIZE7FF\n", 3},
    {"AT89S532", "AT89S53", 104, true, false, {0x1E, 0x53}, 12288, "D53\n", "SIZE2FFF\n", 3},
    {"AT89C55WD1", "AT89C55WD", 105, false, false, {0x1E, 0x55}, 20480, "D51\n", "SIZE4FFF\n", 3},
    {"N33", "-", 0, true, true},
    {"AT89C10513", "AT89C1051", 121, true, false, {0x1E, 0x11}, 1024, "D1051\n", "SIZE03FF\n", 2},
    {"AT89C1051U1", "AT89C1051U", 121, true, false, {0x1E, 0x12}, 1024, "D1051\n", "SIZE03FF\n", 2},
    {"AT89C20512", "AT89C2051", 122, true, false, {0x1E, 0x21}, 2048, "D1051\n", "SIZE07FF\n", 2},
    {"AT89C40512", "AT89C4051", 123, true, false, {0x1E, 0x41}, 4096, "D1051\n", "SIZE0FFF\n", 2},
}};

// Three blanks between type and package. The group is disabled and its entries do nothing.
constexpr std::array<ChipRow, 8> kAvrMenu{{
    {"AT90S12002", "AT90S1200   DIP20", 101, true, false, {}},
    {"AT90S23132", "AT90S2313   DIP20", 102, true, false, {}},
    {"AT90S23331", "AT90S2333   DIP28", 103, true, false, {}},
    {"AT90S4433DIP281", "AT90S4433   DIP28", 104, true, false, {}},
    {"AT90S4414DIP401", "AT90S4414   DIP40", 105, true, false, {}},
    {"AT90S8515DIP401", "AT90S8515   DIP40", 106, true, false, {}},
    {"AT90S4434DIP401", "AT90S4434   DIP40", 107, true, false, {}},
    {"AT90S8535DIP401", "AT90S8535   DIP40", 108, true, false, {}},
}};

}  // namespace

std::optional<ChipRow> FindChipByTag(DeviceTag tag) {
  for (const auto& row : kVantorelleMenu) {
    if (!row.separator && row.tag == tag) return row;
  }
  return std::nullopt;
}

std::int32_t EraseVerdictMs(DeviceTag tag) {
  const auto row = FindChipByTag(tag);
  return std::max(row ? row->eraseVerdictMs : 0, 2000);
}

std::optional<std::uint32_t> SizeCommandValue(std::string_view sizeCommand) {
  if (!sizeCommand.starts_with("SIZE") || !sizeCommand.ends_with('\n')) return std::nullopt;
  const std::string_view digits = sizeCommand.substr(4, sizeCommand.size() - 5);
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : digits) {
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                  : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

std::span<const ChipRow> VantorelleMenu() {
  return kVantorelleMenu;
}
std::span<const ChipRow> AvrMenu() {
  return kAvrMenu;
}

std::string_view FirstCaptionForTag(DeviceTag tag) {
  for (const auto& entry : kVantorelleMenu) {
    if (!entry.separator && entry.tag == tag) return entry.caption;
  }
  return {};
}

std::optional<ChipRow> FindChipBySignature(SignatureCodes codes) {
  for (const auto& entry : kVantorelleMenu) {
    if (!entry.separator && entry.signature == codes) return entry;
  }
  return std::nullopt;
}

std::optional<ChipRow> FindChip(std::string_view caption) {
  for (const auto& entry : kVantorelleMenu) {
    if (!entry.separator && EqualsNoCase(entry.caption, caption)) return entry;
  }
  return std::nullopt;
}

}  // namespace vantorelle::core
