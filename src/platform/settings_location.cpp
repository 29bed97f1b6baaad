/*
 * Settles where the settings file lies and hands it out in two ways: read once into a store, or as
 * a place that can also save.
 */
#include "platform/settings_location.h"

#include <cstdlib>

#include "platform/file_sync.h"
#include "settings/settings_file.h"

namespace vantorelle::platform {

std::filesystem::path DefaultSettingsPath() {
  std::filesystem::path base;
  // A relative XDG_CONFIG_HOME is passed over in favour of HOME; with neither usable, the path is
  // relative to the working directory.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    base = std::filesystem::path(home) / ".config";
  } else {
    base = ".config";
  }
  return base / "Vantorelle" / "Ostrel.reg";
}

settings::SettingsStore LoadStoredSettings(std::string* warning) {
  settings::SettingsFile file(DefaultSettingsPath());
  settings::SettingsStore store = file.Load();
  if (warning != nullptr) *warning = file.warning();
  return store;
}

std::unique_ptr<settings::SettingsPlace> WindowSettingsPlace() {
  auto file = std::make_unique<settings::SettingsFile>(DefaultSettingsPath());
  // Only this file gets the sync functions, since LoadStoredSettings never writes.
  file->setDurability(DurableWrites());
  return file;
}

}  // namespace vantorelle::platform
