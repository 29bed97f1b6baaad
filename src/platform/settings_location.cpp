#include "platform/settings_location.h"

#include <cstdlib>

namespace vantorelle::platform {

std::filesystem::path DefaultSettingsPath() {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    base = std::filesystem::path(home) / ".config";
  } else {
    base = ".config";
  }
  return base / "Vantorelle" / "Ostrel.reg";
}

}  // namespace vantorelle::platform
