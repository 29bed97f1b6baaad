/*
 * Turns a port name into the path to open, and a path into a text that can be compared to tell
 * whether two ports are one device.
 */
#include "platform/port_names.h"

#include <cstdlib>
#include <filesystem>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "core/text.h"

namespace vantorelle::platform {

std::string ResolvePortName(std::string_view name, const settings::SettingsStore* settings) {
  if (name.size() == 4 && name.starts_with("COM") && name[3] >= '1' && name[3] <= '4') {
    const std::string env = "VANTORELLE_" + std::string(name);
    if (const char* value = std::getenv(env.c_str()); value != nullptr && *value != '\0') {
      return value;
    }
    if (settings != nullptr && settings->ValueExists(name)) {
      // A value that is empty or cannot be read as a string falls through to the system default.
      if (auto read = settings->ReadString(name); read.ok() && !read.value.empty()) {
        return read.value;
      }
    }
#ifdef _WIN32
    return std::string(name);  // COM1..COM4 are the system's own names
#else
    // Character arithmetic: '1' - 1 is '0', so COM1 gives /dev/ttyS0 and COM4 gives /dev/ttyS3.
    return "/dev/ttyS" + std::string(1, static_cast<char>(name[3] - 1));
#endif
  }
  return std::string(name);
}

std::string DeviceIdentity(const std::string& path) {
#ifdef _WIN32
  std::string name = path;
  // Drops the four-character device prefix, so \\.\com12 and COM12 both give COM12.
  if (name.starts_with("\\\\.\\")) name = name.substr(4);
  return core::Upper(name);
#else
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode))
    return "device " + std::to_string(static_cast<unsigned long long>(st.st_rdev));
  std::error_code ec;
  // The weak form also accepts a path that does not exist.
  const auto canonical = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : canonical.string();
#endif
}

}  // namespace vantorelle::platform
