/*
 * Wraps dlopen and dlsym so that a failure comes back as null with the loader's reason, gathered
 * over every name tried.
 */
#include "line/loaded_library.h"

#include <dlfcn.h>

namespace vantorelle::line {

void* OpenLibrary(std::initializer_list<const char*> names, std::string* error) {
  std::string reasons;
  for (const char* name : names) {
    if (void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL)) return library;
    const char* why = ::dlerror();
    if (!reasons.empty()) reasons += "; ";
    reasons += why != nullptr ? why : name;
  }
  if (error != nullptr) *error = reasons;
  return nullptr;
}

// An older message is dropped first, so that the one read after a failed lookup belongs to this
// symbol.
void* LibrarySymbol(void* library, const char* name, std::string* error) {
  ::dlerror();
  void* symbol = ::dlsym(library, name);
  if (symbol == nullptr && error != nullptr) {
    const char* why = ::dlerror();
    *error = why != nullptr ? why : std::string(name) + ": not found";
  }
  return symbol;
}

}  // namespace vantorelle::line
