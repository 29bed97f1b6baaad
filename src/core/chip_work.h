#pragma once

#include <cstdint>

namespace vantorelle::core {

// The chip operations that show a progress display, each in a colour of its own in the window.
enum class ChipWork : std::int32_t { Read, Verify, Program, BlankCheck, Erase };

}  // namespace vantorelle::core
