#pragma once

#include <optional>
#include <string>

#include "core/failure.h"

namespace vantorelle::platform {

// Takes the exclusive lock on an open serial device that both serial ports take, so that one
// program holds a port at a time, also for root (for whom TIOCEXCL does not hold). The reason
// when another program holds it.
std::optional<core::Failure> LockDevice(int fd);

// "<path>: <the system's words for error>", with a hint for a permission problem.
std::string OpenErrorText(const std::string& path, int error);

// Whether a call on a serial device failed because the device is no longer there: an adapter
// unplugged, a board's line that hung up for good, an emulator that ended.
bool DeviceGone(int error);

// What to tell the user of a line that went away in the middle of a run: as the reason an open
// failed ("PATH: it went away ..."), or as what setting the line met ("the line PATH went ...").
std::string GoneLineText(const std::string& path, bool opening);

}  // namespace vantorelle::platform
