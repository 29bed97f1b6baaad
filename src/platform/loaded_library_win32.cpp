#include <windows.h>

#include <string>

#include "platform/loaded_library.h"
#include "platform/system_message_win32.h"

namespace vantorelle::platform {

core::Expected<void*> OpenLibrary(std::initializer_list<const char*> names) {
  std::string reasons;
  for (const char* name : names) {
    // Only from the program's own folder and the system's: never a DLL of the same name that
    // the current folder or the PATH happens to hold.
    if (HMODULE library = LoadLibraryExA(
            name, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32))
      return reinterpret_cast<void*>(library);
    if (!reasons.empty()) reasons += "; ";
    reasons += std::string(name) + ": " + SystemMessage(GetLastError());
  }
  return core::Failure{reasons};
}

core::Expected<void*> LibrarySymbol(void* library, const char* name) {
  if (FARPROC symbol = GetProcAddress(static_cast<HMODULE>(library), name))
    return reinterpret_cast<void*>(symbol);
  return core::Failure{std::string(name) + ": " + SystemMessage(GetLastError())};
}

}  // namespace vantorelle::platform
