#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vantorelle::core {

std::uint16_t Sum16(std::span<const std::uint8_t> bytes);
// IEEE 802.3 CRC-32 (as zlib and PNG use it), from the program's own 256-entry table.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes);

// The checksum text of edChecksum: kind 0 "0x%0.4X" of the sum, any other kind " 0x%0.8X" of
// the CRC-32.
std::string ChecksumText(std::span<const std::uint8_t> bytes, std::int32_t kind);

}  // namespace vantorelle::core
