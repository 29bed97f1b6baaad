#include <unistd.h>

#include <climits>

#include "platform/process_identity.h"

namespace vantorelle::platform {

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "?";
  return name;
}

std::uint64_t ProcessId() {
  return static_cast<std::uint64_t>(::getpid());
}

}  // namespace vantorelle::platform
