#pragma once

namespace vantorelle::platform {

// Sets a baud rate outside the standard list (56700) where the driver allows it; a refusal is
// ignored. On its own because the kernel's termios2 header clashes with the C library's.
void SetCustomRate(int fd, unsigned rate);

}  // namespace vantorelle::platform
