#pragma once

#include <filesystem>

namespace vantorelle::platform {

// Where the program keeps what must outlive a run for this user on this machine (a station's
// journal): $XDG_STATE_HOME/vantorelle, or ~/.local/state/vantorelle; on Windows
// %LOCALAPPDATA%\Vantorelle. The folder is not made here.
std::filesystem::path StateFolder();

}  // namespace vantorelle::platform
