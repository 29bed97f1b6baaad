#pragma once

#include <cstdarg>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantorelle::core {

// printf-style formatting into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Reads a hexadecimal number by the rules of the C library's "%X" input conversion: leading
// white space, an optional 0x or 0X, then hex digits up to the first other character.
// Empty when no digit was read. The value wraps like a 32-bit unsigned conversion.
std::optional<std::uint32_t> ScanHex(std::string_view text);

// A caption as the status panel shows it: a doubled ampersand shows as one.
std::string DisplayText(std::string_view caption);

}  // namespace vantorelle::core
