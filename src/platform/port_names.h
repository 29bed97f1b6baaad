#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/system.h"
#include "settings/settings_store.h"

namespace vantorelle::platform {

// A port name for examples in help texts and advice: what a USB serial adapter is usually
// called on this system.
inline constexpr const char* kExamplePort = OnWindows ? "COM5" : "/dev/ttyUSB0";

// The device a port given by name on the command line opens: on Windows as written (COM7,
// \\.\COM12); elsewhere a bare name is one under /dev ("ttyUSB0" -> "/dev/ttyUSB0").
inline std::string DeviceOfGivenName(const std::string& given) {
  if (OnWindows || given.find('/') != std::string::npos) return given;
  return "/dev/" + given;
}

// "COM1".."COM4" as device paths: by default /dev/ttyS0../dev/ttyS3 (on Windows the ports of
// the same names), the string value of the same name in the settings store when it exists (a
// USB adapter: "/dev/ttyUSB0", "COM7"), the environment variable VANTORELLE_COM1..4 when it is
// set (for one run). Any other name is taken as a path.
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
  // Points a name at a path for the rest of the run, over everything stored.
  void overridePath(std::string name, std::string path) {
    for (auto& [n, p] : overrides_) {
      if (n == name) {
        p = std::move(path);
        return;
      }
    }
    overrides_.emplace_back(std::move(name), std::move(path));
  }
  std::string Resolve(std::string_view name) const {
    for (const auto& [n, p] : overrides_) {
      if (n == name) return p;
    }
    return ResolvePortName(name, settings_);
  }

 private:
  const settings::SettingsStore* settings_;
  std::vector<std::pair<std::string, std::string>> overrides_;
};

}  // namespace vantorelle::platform
