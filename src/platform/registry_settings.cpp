// The stored settings on Windows: the registry key of the window program, read value by value
// into the typed store. A 32-bit number stays a number and a string a string, so a value of the
// wrong type fails as the store's rules say.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "platform/settings_location.h"

namespace vantorelle::platform {

// The window program's own file, until it keeps its settings in the registry too.
std::filesystem::path DefaultSettingsPath() {
  const char* appData = std::getenv("APPDATA");
  const std::filesystem::path base = appData != nullptr && *appData != '\0' ? appData : ".";
  return base / "Vantorelle" / "Ostrel.reg";
}

settings::SettingsStore LoadStoredSettings(std::string* warning) {
  settings::SettingsStore store;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Vantorelle\\Ostrel", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return store;  // nothing stored yet
  }
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameSize = sizeof name;
    DWORD type = 0;
    BYTE data[4096];
    DWORD dataSize = sizeof data;
    const LONG r = RegEnumValueA(key, i, name, &nameSize, nullptr, &type, data, &dataSize);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS) {
      if (warning != nullptr) *warning = "a stored setting could not be read; it is left out";
      continue;
    }
    const std::string valueName(name, nameSize);
    if (type == REG_DWORD && dataSize == sizeof(DWORD)) {
      DWORD v = 0;
      memcpy(&v, data, sizeof v);
      store.WriteInteger(valueName, static_cast<std::int32_t>(v));
    } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
      std::string text(reinterpret_cast<const char*>(data), dataSize);
      while (!text.empty() && text.back() == '\0') text.pop_back();
      store.WriteString(valueName, text);
    }
  }
  RegCloseKey(key);
  return store;
}

}  // namespace vantorelle::platform
