#pragma once

#include <windows.h>

#include <string>

namespace vantorelle::platform {

// The system's words for an error code, without the full stop and line end ("Access is
// denied"); "error N" when it has none.
std::string SystemMessage(DWORD error);

}  // namespace vantorelle::platform
