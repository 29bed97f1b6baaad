#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantorelle::files {

// Reads the byte of two hex digits (either case) at pos; nothing when they are missing.
inline std::optional<std::uint8_t> HexPairAt(std::string_view text, std::size_t pos) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  if (pos + 2 > text.size()) return std::nullopt;
  const int high = digit(text[pos]);
  const int low = digit(text[pos + 1]);
  if (high < 0 || low < 0) return std::nullopt;
  return static_cast<std::uint8_t>(high * 16 + low);
}

// Appends v as two upper-case hex digits.
inline void PutHex(std::string& out, std::uint8_t v) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += kDigits[v >> 4];
  out += kDigits[v & 0x0F];
}

}  // namespace vantorelle::files
