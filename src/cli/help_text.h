#pragma once

namespace vantorelle::cli {

// What --help prints after the usage line: the commands and the options, by what they are for.
// "@PORT@" stands for a port as this system names a USB serial adapter.
extern const char* const kHelp;

}  // namespace vantorelle::cli
