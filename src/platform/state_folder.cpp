#include "platform/state_folder.h"

#include <cstdlib>

#include "platform/system.h"

namespace vantorelle::platform {
namespace {

const char* Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

std::filesystem::path StateFolder() {
  if (OnWindows) {
    if (const char* local = Variable("LOCALAPPDATA"))
      return std::filesystem::path(local) / "Vantorelle";
    if (const char* profile = Variable("USERPROFILE"))
      return std::filesystem::path(profile) / "AppData" / "Local" / "Vantorelle";
    return "Vantorelle";
  }
  if (const char* state = Variable("XDG_STATE_HOME"))
    return std::filesystem::path(state) / "vantorelle";
  if (const char* home = Variable("HOME"))
    return std::filesystem::path(home) / ".local/state/vantorelle";
  return "vantorelle";
}

}  // namespace vantorelle::platform
