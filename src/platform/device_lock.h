#pragma once

#include <string>

namespace vantorelle::platform {

// Takes the exclusive lock on an open serial device that both serial ports take, so that one
// program holds a port at a time, also for root (for whom TIOCEXCL does not hold). False, with
// the reason, when another program holds it.
bool LockDevice(int fd, std::string* reason);

// "<path>: <the system's words for error>", with a hint for a permission problem.
std::string OpenErrorText(const std::string& path, int error);

}  // namespace vantorelle::platform
