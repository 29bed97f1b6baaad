#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vantorelle::files {

namespace detail {
// Value of each character as a hex digit, 0xFF for anything else.
constexpr std::array<std::uint8_t, 256> MakeDigitTable() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = 0xFF;
  for (int c = '0'; c <= '9'; ++c)
    t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c)
    t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c)
    t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
  return t;
}
inline constexpr auto kDigit = MakeDigitTable();
}  // namespace detail

// Reads the byte of two hex digits (either case) at pos; nothing when they are missing.
inline std::optional<std::uint8_t> HexPairAt(std::string_view text, std::size_t pos) {
  if (pos + 2 > text.size()) return std::nullopt;
  const std::uint8_t high = detail::kDigit[static_cast<unsigned char>(text[pos])];
  const std::uint8_t low = detail::kDigit[static_cast<unsigned char>(text[pos + 1])];
  if ((high | low) & 0xF0) return std::nullopt;
  return static_cast<std::uint8_t>(high << 4 | low);
}

// Appends v as two upper-case hex digits.
inline void PutHex(std::string& out, std::uint8_t v) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += kDigits[v >> 4];
  out += kDigits[v & 0x0F];
}

}  // namespace vantorelle::files
