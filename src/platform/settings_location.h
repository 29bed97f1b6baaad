#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "settings/settings_place.h"
#include "settings/settings_store.h"

namespace vantorelle::platform {

#ifndef _WIN32
// $XDG_CONFIG_HOME/Vantorelle/Ostrel.reg, with ~/.config when XDG_CONFIG_HOME is unset.
std::filesystem::path DefaultSettingsPath();
#endif

// The window program's stored settings, for reading: the REGEDIT4 file above on Linux, the
// registry key HKEY_CURRENT_USER\Software\Vantorelle\Ostrel on Windows. warning receives one
// line when they could not be read and the defaults apply.
settings::SettingsStore LoadStoredSettings(std::string* warning);

// Where the window program loads its settings at start and saves them at the end: the file
// above on Linux, the registry key on Windows.
std::unique_ptr<settings::SettingsPlace> WindowSettingsPlace();

}  // namespace vantorelle::platform
