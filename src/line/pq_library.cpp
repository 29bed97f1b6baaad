/*
 * Loads libpq on first use and fills a table of its functions, which the database code calls
 * through Pq(). LoadPq has to succeed before Pq() is used, since after a failed load the table
 * still holds null pointers.
 */
#include "line/pq_library.h"

#include <string_view>

#include "line/line_database.h"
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
  // A local static is initialized once even when threads arrive together. A failure is kept too:
  // later calls get the same error without another try.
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
// Expands to one lookup per listed name, storing the symbol in the member of that name, cast to
// its declared type. The first missing function returns from the lambda with ok still false.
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

// Whether this build reaches PostgreSQL, and what a connection string carries (line_database.h).
bool DatabaseAvailable() {
  return true;
}

bool HasPassword(const std::string& conninfo) {
  // Without libpq nothing connects: the connection says so.
  if (!LoadPq()) return false;
  char* message = nullptr;
  PQconninfoOption* options = Pq().PQconninfoParse(conninfo.c_str(), &message);
  // libpq allocated the message, so libpq has to free it.
  if (message != nullptr) Pq().PQfreemem(message);
  // A string that does not parse counts as having no password.
  if (options == nullptr) return false;
  bool found = false;
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    const std::string_view keyword = o->keyword;
    // An option left out has a null value. An empty one, as in "password=", does not count either.
    if ((keyword == "password" || keyword == "sslpassword") && o->val != nullptr && *o->val != '\0')
      found = true;
  }
  Pq().PQconninfoFree(options);
  return found;
}

}  // namespace vantorelle::line
