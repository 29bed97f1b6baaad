#include <dlfcn.h>

#include "platform/loaded_library.h"

namespace vantorelle::platform {

core::Expected<void*> OpenLibrary(std::initializer_list<const char*> names) {
  std::string reasons;
  for (const char* name : names) {
    if (void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL)) return library;
    const char* why = ::dlerror();
    if (!reasons.empty()) reasons += "; ";
    reasons += why != nullptr ? why : name;
  }
  return core::Failure{reasons};
}

core::Expected<void*> LibrarySymbol(void* library, const char* name) {
  ::dlerror();
  if (void* symbol = ::dlsym(library, name)) return symbol;
  const char* why = ::dlerror();
  return core::Failure{why != nullptr ? why : std::string(name) + ": not found"};
}

}  // namespace vantorelle::platform
