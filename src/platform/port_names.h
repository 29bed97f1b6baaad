#pragma once

#include <string>
#include <string_view>

#include "core/settings_store.h"

namespace vantorelle::platform {

// "COM1".."COM4" as device paths: /dev/ttyS0../dev/ttyS3 by default, the string value of the
// same name in the settings store when it exists, the environment variable VANTORELLE_COM1..4
// when it is set (for one run). Any other name is taken as a path.
std::string ResolvePortName(std::string_view name, const core::SettingsStore* settings);

}  // namespace vantorelle::platform
