#include <windows.h>

#include "platform/process_identity.h"

namespace vantorelle::platform {

std::string HostName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  if (!GetComputerNameA(name, &size)) return "?";
  return std::string(name, size);
}

std::uint64_t ProcessId() {
  return GetCurrentProcessId();
}

}  // namespace vantorelle::platform
