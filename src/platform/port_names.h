#pragma once

#include <string>
#include <string_view>

#include "settings/settings_store.h"

namespace vantorelle::platform {

// "COM1".."COM4" as device paths: /dev/ttyS0../dev/ttyS3 by default, the string value of the
// same name in the settings store when it exists, the environment variable VANTORELLE_COM1..4
// when it is set (for one run). Any other name is taken as a path.
std::string ResolvePortName(std::string_view name, const settings::SettingsStore* settings);

// The names of one run: ResolvePortName, with one name pointed at an explicit path (the command
// line's --port PATH). Both serial ports open by it.
// What tells two names of one device apart from two devices: on Linux the device number of a
// device file (or the path with its links followed, for anything else), on Windows the name
// without case. Two ports with the same identity are one board.
std::string DeviceIdentity(const std::string& path);

class PortNames {
 public:
  explicit PortNames(const settings::SettingsStore* settings) : settings_(settings) {}
  void overridePath(std::string name, std::string path) {
    overrideName_ = std::move(name);
    overridePath_ = std::move(path);
  }
  std::string Resolve(std::string_view name) const {
    if (!overrideName_.empty() && name == overrideName_) return overridePath_;
    return ResolvePortName(name, settings_);
  }

 private:
  const settings::SettingsStore* settings_;
  std::string overrideName_;
  std::string overridePath_;
};

}  // namespace vantorelle::platform
