#pragma once

#include <string>
#include <string_view>

namespace vantorelle::files {

// Which reader reads a file.
enum class InputFormat { Binary, Hex, Eep, SRecord };

// The reader the extension chooses: the Load command's table, and with moreExtensions also
// .ihx/.ihex (Intel HEX) and .mot/.srec/.s28/.s37/.sx (S-records). Binary otherwise.
InputFormat FormatForExtension(std::string_view path, bool moreExtensions);

// The upper-cased extension of a path's name part, dot included; empty without a dot.
std::string UpperExtension(std::string_view path);

}  // namespace vantorelle::files
