#pragma once

#include <string_view>

#include "sim/board_emulator.h"

namespace vantorelle::sim {

// One --fault option of the emulator program, "NAME" or "NAME=N", applied to faults. False for
// a fault it does not know or a value it does not take (out of range, negative, not a number).
bool ApplyFault(std::string_view option, BoardFaults& faults);

// One --firmware option, "NAME=VALUE" or "strict" (every choice other than the default).
bool ApplyFirmwareChoice(std::string_view option, FirmwareChoices& firmware);

// The faults and firmware choices as the program's usage lists them.
inline constexpr std::string_view FaultNames =
    "silent bad-check not-ready refuse-byte=ADDR erase-fail late-verdict[=MS]\n"
    "        reply-delay=MS silent-after=COMMAND stop-after=N flood=N garbage";
inline constexpr std::string_view FirmwareNames =
    "unknown=answer|silent erase=reply|alone lock=alone|reply\n"
    "          escape=lapse|never rest=ignore|collect strict";

}  // namespace vantorelle::sim
