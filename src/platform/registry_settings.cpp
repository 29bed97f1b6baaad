// The stored settings on Windows: the registry key HKEY_CURRENT_USER\Software\Vantorelle\Ostrel,
// read value by value into the typed store and written back the same way. A 32-bit number
// stays a number and a string a string, so a value of the wrong type fails as the store's
// rules say.
#include <windows.h>

#include <cstring>

#include "platform/settings_location.h"

namespace vantorelle::platform {

namespace {

constexpr const char* kKey = "Software\\Vantorelle\\Ostrel";

std::string HexBytes(const BYTE* data, DWORD size) {
  static const char digits[] = "0123456789abcdef";
  std::string text = "hex:";
  for (DWORD i = 0; i < size; ++i) {
    if (i != 0) text += ',';
    text += digits[data[i] >> 4];
    text += digits[data[i] & 0xF];
  }
  return text;
}

// Reads the key; warning receives one line when a value could not be read.
settings::SettingsStore ReadKey(std::string* warning) {
  settings::SettingsStore store;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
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
    } else {
      // Kept as what it is, so reading it as a number or a string is a type error.
      store.WriteOther(valueName, HexBytes(data, dataSize));
    }
  }
  RegCloseKey(key);
  return store;
}

// The window's settings in the registry key.
class RegistrySettings : public settings::SettingsPlace {
 public:
  settings::SettingsStore Load() override {
    warning_.clear();
    return ReadKey(&warning_);
  }

  bool Save(const settings::SettingsStore& store) override {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
      return false;
    }
    bool ok = true;
    for (const auto& value : store.values()) {
      LONG r = ERROR_SUCCESS;
      if (value.type == settings::SettingsStore::Type::Number) {
        const DWORD v = value.number;
        r = RegSetValueExA(key, value.name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v),
                           sizeof v);
      } else if (value.type == settings::SettingsStore::Type::String) {
        r = RegSetValueExA(key, value.name.c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(value.text.c_str()),
                           static_cast<DWORD>(value.text.size() + 1));
      }
      // A value of another type came from the key and is still there as it was.
      if (r != ERROR_SUCCESS) ok = false;
    }
    RegCloseKey(key);
    return ok;
  }

  const std::string& warning() const override { return warning_; }

 private:
  std::string warning_;
};

}  // namespace

settings::SettingsStore LoadStoredSettings(std::string* warning) {
  return ReadKey(warning);
}

std::unique_ptr<settings::SettingsPlace> WindowSettingsPlace() {
  return std::make_unique<RegistrySettings>();
}

}  // namespace vantorelle::platform
