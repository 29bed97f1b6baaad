#include "line/pq_library.h"

#include "platform/loaded_library.h"
#include "platform/system.h"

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
    const auto library = platform::OnWindows ? platform::OpenLibrary({"libpq.dll"})
                                             : platform::OpenLibrary({"libpq.so.5", "libpq.so"});
    if (!library) {
      l.error = std::string("the line's database needs libpq (") +
                (platform::OnWindows ? "libpq.dll beside the program" : "Debian's libpq5") +
                "): " + library.failure().detail;
      return l;
    }
#define VANTORELLE_PQ_LOOK_UP(name)                                            \
  if (const auto symbol = platform::LibrarySymbol(*library, #name); !symbol) { \
    l.error = symbol.failure().detail;                                         \
    return l;                                                                  \
  } else {                                                                     \
    l.functions.name = reinterpret_cast<decltype(l.functions.name)>(*symbol);  \
  }
    VANTORELLE_PQ_FUNCTIONS(VANTORELLE_PQ_LOOK_UP)
#undef VANTORELLE_PQ_LOOK_UP
    l.ok = true;
    return l;
  }();
  return loaded;
}

}  // namespace

core::Expected<const PqFunctions*> LoadPq() {
  const Loaded& l = Load();
  if (!l.ok) return core::Failure{l.error};
  return &l.functions;
}

const PqFunctions& Pq() {
  return Load().functions;
}

}  // namespace vantorelle::line
