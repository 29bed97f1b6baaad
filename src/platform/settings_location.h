#pragma once

#include <filesystem>

namespace vantorelle::platform {

// $XDG_CONFIG_HOME/Vantorelle/Ostrel.reg, with ~/.config when XDG_CONFIG_HOME is unset.
std::filesystem::path DefaultSettingsPath();

}  // namespace vantorelle::platform
