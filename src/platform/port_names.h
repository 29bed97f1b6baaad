#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "link/port_map.h"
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

// What tells two names of one device apart from two devices: on Linux the device number of a
// device file (or the path with its links followed, for anything else), on Windows the name
// without case. Two ports with the same identity are one board.
std::string DeviceIdentity(const std::string& path);

// The names of one board's ports as this system resolves them (ResolvePortName, asked at each
// open, so that a value stored meanwhile counts); a name pointed at a path in the map (the
// command line's --port PATH) goes over it.
inline link::PortMap SystemPortMap(const settings::SettingsStore* settings) {
  return link::PortMap(
      [settings](std::string_view name) { return ResolvePortName(name, settings); });
}

}  // namespace vantorelle::platform
