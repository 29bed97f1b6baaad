#include "line/pq_library.h"

#include "line/loaded_library.h"

namespace vantorelle::line {
namespace {

struct Loaded {
  PqFunctions functions;
  std::string error;
  bool ok = false;
};

const Loaded& Load() {
  static const Loaded loaded = [] {
    Loaded l;
    void* library = OpenLibrary({"libpq.so.5", "libpq.so"}, &l.error);
    if (library == nullptr) {
      l.error = "the line's database needs libpq (Debian's libpq5): " + l.error;
      return l;
    }
#define VANTORELLE_PQ_LOOK_UP(name)                                                          \
  l.functions.name =                                                                         \
      reinterpret_cast<decltype(l.functions.name)>(LibrarySymbol(library, #name, &l.error)); \
  if (l.functions.name == nullptr) return l;
    VANTORELLE_PQ_FUNCTIONS(VANTORELLE_PQ_LOOK_UP)
#undef VANTORELLE_PQ_LOOK_UP
    l.ok = true;
    return l;
  }();
  return loaded;
}

}  // namespace

const PqFunctions* LoadPq(std::string* error) {
  const Loaded& l = Load();
  if (!l.ok && error != nullptr) *error = l.error;
  return l.ok ? &l.functions : nullptr;
}

const PqFunctions& Pq() {
  return Load().functions;
}

}  // namespace vantorelle::line
