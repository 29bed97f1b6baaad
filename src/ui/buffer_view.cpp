/*
 * Turns a chip buffer into the header and cell texts of two grids, one with sixteen bytes a row
 * and one with eight 16-bit words. Each function works from its arguments alone, so no order of
 * calls is needed. The family code picks the layout: for AVR the byte grid shows the data EEPROM's
 * part of the buffer, otherwise the buffer from its start.
 */
#include "ui/buffer_view.h"

#include "core/format.h"

namespace vantorelle::ui {

using core::ChipBufferSize;
using core::FamilyAvr;
using core::Format;
namespace {

// 0x21 to 0x7F show as themselves, everything else (space included) as '.'.
std::string CharacterColumn(const ChipBuffer& buffer, std::uint64_t from) {
  std::string text(16, '.');
  for (std::size_t k = 0; k < 16; ++k) {
    const std::uint64_t address = from + k;
    if (address >= ChipBufferSize) break;
    const std::uint8_t b = buffer[address];
    if (b >= 0x21 && b <= 0x7F) text[k] = static_cast<char>(b);
  }
  return text;
}

}  // namespace

bool IsAvrLayout(const ProgrammerState& state) {
  return state.familyCode == FamilyAvr;
}

int HexGridRowCount(const ProgrammerState& state) {
  if (IsAvrLayout(state)) {
    const std::uint32_t q = state.dataEepromSize / 16;
    // The quotient counts full sixteen-byte rows and the added one is the header. At least five
    // data rows are kept: 64 bytes give 4, yet the grid has 6 rows, and those past the data get
    // empty texts.
    return q < 5 ? 6 : static_cast<int>(q) + 1;
  }
  const std::uint32_t q = state.bufferSize / 16;
  return q < 28 ? 29 : static_cast<int>(q) + 1;
}

int ProgGridRowCount(const ProgrammerState& state) {
  // For AVR bufferSize counts words, eight to a row: 4096 words give 512 rows and the header.
  return IsAvrLayout(state) ? static_cast<int>(state.bufferSize / 8) + 1 : 2;
}

std::string HexGridHeader(const ProgrammerState& state, int column) {
  if (column == 0) return IsAvrLayout(state) ? " Data" : "Offset";
  if (column >= 1 && column <= 16) return Format("%X", column - 1);
  if (column == 17) return "    Ascii";
  return {};
}

std::string ProgGridHeader(int column) {
  if (column == 0) return "Program";
  if (column >= 1 && column <= 8) return Format("%d", column - 1);
  if (column == 9) return "    Ascii";
  return {};
}

std::string HexGridCellText(const ProgrammerState& state, const ChipBuffer& buffer, int row,
                            int column) {
  if (row < 1 || column < 0 || column >= HexGridColumns) return {};
  const std::uint64_t a = static_cast<std::uint64_t>(row - 1) * 16;
  const bool avr = IsAvrLayout(state);
  const std::uint64_t limit = avr ? state.dataEepromSize : state.bufferSize;
  // Row offsets count from the start of the shown region; base is added only to reach the buffer,
  // so the address column starts at zero for the data EEPROM too.
  const std::uint64_t base = avr ? state.dataEepromStart : 0;
  if (a >= limit) return {};
  if (column == 0) return Format("$%06X", static_cast<unsigned>(a));
  if (column <= 16) {
    const std::uint64_t address = a + static_cast<std::uint64_t>(column) - 1;
    if (address >= limit || base + address >= ChipBufferSize) return {};
    return Format("%02X", buffer[base + address]);
  }
  return CharacterColumn(buffer, base + a);
}

std::string ProgGridCellText(const ProgrammerState& state, const ChipBuffer& buffer, int row,
                             int column) {
  if (row < 1 || column < 0 || column >= ProgGridColumns) return {};
  const std::uint64_t b = static_cast<std::uint64_t>(row - 1) * 16;
  if (b >= 2ull * state.bufferSize) return {};
  const std::uint64_t wordAddress = static_cast<std::uint64_t>(row - 1) * 8;
  if (column == 0) return Format("$%06X", static_cast<unsigned>(wordAddress));
  if (column <= 8) {
    // Words lie low byte first. Row 2, column 3 is word 8 + 3 - 1 = 10, made of bytes 20 and 21.
    const std::uint64_t at = 2 * (wordAddress + static_cast<std::uint64_t>(column) - 1);
    if (at + 1 >= ChipBufferSize) return {};
    return Format("%04X", static_cast<unsigned>(buffer[at] | (buffer[at + 1] << 8)));
  }
  return CharacterColumn(buffer, b);
}

}  // namespace vantorelle::ui
