// A build without libpq (the Windows one): no database; --db is refused, saying why.
#include "line/line_database.h"

namespace vantorelle::line {
namespace {
constexpr const char* kNone = "this build has no PostgreSQL client (libpq)";
}

bool DatabaseAvailable() {
  return false;
}
bool HasPassword(const std::string&) {
  return false;
}
struct LineDatabase::Canceller {};
LineDatabase::LineDatabase() = default;
LineDatabase::~LineDatabase() = default;
bool LineDatabase::connect(const std::string&, std::string* error, const std::atomic<int>*) {
  *error = kNone;
  return false;
}
bool LineDatabase::setup(std::string* error) {
  *error = kNone;
  return false;
}
bool LineDatabase::ready(std::string* error) {
  *error = kNone;
  return false;
}
bool LineDatabase::addStation(const std::string&, const std::string&, int, std::string* error) {
  *error = kNone;
  return false;
}
bool LineDatabase::addSeries(const SeriesRule&, std::string* error) {
  *error = kNone;
  return false;
}
std::optional<SeriesRule> LineDatabase::series(const std::string&, std::string* error) {
  *error = kNone;
  return std::nullopt;
}
bool LineDatabase::beginRun(const std::string&, const std::string&, std::uint64_t, int,
                            std::string* error) {
  *error = kNone;
  return false;
}
std::optional<std::uint64_t> LineDatabase::reserve(const std::string&, const std::string&,
                                                   const std::string&, std::string* error) {
  *error = kNone;
  return std::nullopt;
}
bool LineDatabase::settle(const std::string&, std::uint64_t, const std::string&,
                          std::string* error) {
  *error = kNone;
  return false;
}
std::optional<std::uint64_t> LineDatabase::voidLeft(std::string* error) {
  *error = kNone;
  return std::nullopt;
}
bool LineDatabase::appendLog(const LogEntry&, std::string* error) {
  *error = kNone;
  return false;
}

std::optional<std::vector<LogEntry>> LineDatabase::logRows(const Filter&, std::string* error) {
  *error = kNone;
  return std::nullopt;
}
std::optional<std::vector<std::pair<std::string, std::uint64_t>>> LineDatabase::numberStates(
    const Filter&, std::string* error) {
  *error = kNone;
  return std::nullopt;
}

}  // namespace vantorelle::line
