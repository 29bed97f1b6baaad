/*
 * Computes a 16-bit byte sum and a table-driven CRC-32, and formats whichever one the kind
 * selects.
 */
#include "core/checksum.h"

#include <array>

#include "core/format.h"

namespace vantorelle::core {
namespace {

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr auto kCrcTable = MakeCrcTable();
// Checks two known entries at compile time, so a slip in the polynomial or the shift direction
// stops the build.
static_assert(kCrcTable[1] == 0x77073096u && kCrcTable[255] == 0x2D02EF8Du);

}  // namespace

std::uint16_t Sum16(std::span<const std::uint8_t> bytes) {
  std::uint32_t sum = 0;
  for (std::uint8_t b : bytes) sum += b;
  // Only the low 16 bits are kept: 258 bytes of 0xFF add up to 0x100FE and give 0x00FE.
  return static_cast<std::uint16_t>(sum);
}

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  // Without input the two inversions cancel and the result is 0.
  std::uint32_t reg = 0xFFFFFFFFu;
  for (std::uint8_t b : bytes) reg = (reg >> 8) ^ kCrcTable[(reg ^ b) & 0xFF];
  return reg ^ 0xFFFFFFFFu;
}

std::string ChecksumText(std::span<const std::uint8_t> bytes, std::int32_t kind) {
  if (kind == 0) return Format("0x%04X", static_cast<unsigned>(Sum16(bytes)));
  return Format(" 0x%08X", static_cast<unsigned>(Crc32(bytes)));
}

}  // namespace vantorelle::core
