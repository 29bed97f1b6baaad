/*
 * Stateless text helpers: Format measures its output before writing it, ScanHex tells a missing
 * number from zero, and DisplayText collapses doubled ampersands.
 */
#include "core/format.h"

#include <cctype>
#include <cstdio>

namespace vantorelle::core {

std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // The measuring pass uses up its va_list, so it gets a copy and args stays fresh for the second.
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, args);
  va_end(args);
  return out;
}

std::optional<std::uint32_t> ScanHex(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  // "0x" counts as a prefix only when a hex digit follows; "0" alone reads as zero.
  if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
    i += 2;
  }
  std::uint32_t value = 0;
  bool any = false;
  for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    // "1F" gives 1, then 1 * 16 + 15 = 31; a ninth digit pushes the first one out.
    value = value * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
    any = true;
  }
  if (!any) return std::nullopt;
  return value;
}

std::string DisplayText(std::string_view caption) {
  std::string out;
  out.reserve(caption.size());
  for (std::size_t i = 0; i < caption.size(); ++i) {
    out += caption[i];
    // Skips only the second of a pair, so "&&&" comes out as "&&".
    if (caption[i] == '&' && i + 1 < caption.size() && caption[i + 1] == '&') ++i;
  }
  return out;
}

}  // namespace vantorelle::core
