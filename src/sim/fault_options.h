#pragma once

#include <string_view>

#include "sim/board_emulator.h"

namespace vantorelle::sim {

// One --fault option of the emulator program, "NAME" or "NAME=N", applied to faults. False for
// a fault it does not know or a value it does not take.
bool ApplyFault(std::string_view option, BoardFaults& faults);

// The faults as the program's usage lists them.
inline constexpr std::string_view FaultNames =
    "silent bad-check not-ready refuse-byte=ADDR erase-fail late-verdict[=MS] reply-delay=MS "
    "silent-after=COMMAND stop-after=N garbage";

}  // namespace vantorelle::sim
