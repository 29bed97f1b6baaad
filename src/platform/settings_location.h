#pragma once

#include <filesystem>
#include <string>

#include "settings/settings_store.h"

namespace vantorelle::platform {

// $XDG_CONFIG_HOME/Vantorelle/Ostrel.reg, with ~/.config when XDG_CONFIG_HOME is unset.
std::filesystem::path DefaultSettingsPath();

// The window program's stored settings, for reading: the REGEDIT4 file above on Linux, the
// registry key HKEY_CURRENT_USER\Software\Vantorelle\Ostrel on Windows. warning receives one
// line when they could not be read and the defaults apply.
settings::SettingsStore LoadStoredSettings(std::string* warning);

}  // namespace vantorelle::platform
