// A build without libpq (a Windows one without scripts/build-windows-libs): no database;
// --db is refused, saying why.
#include "line/line_database.h"

namespace vantorelle::line {
namespace {
// The one reason that every LineDatabase call in this build gives. A caller therefore needs no
// branch of its own for such a build: the first call it makes, normally connect, ends in this
// text.
constexpr const char* kNone = "this build has no PostgreSQL client (libpq)";
}

// Settled when the program is linked, not when it runs: no library is looked for here.
bool DatabaseAvailable() {
  return false;
}
bool HasPassword(const std::string&) {
  return false;
}
// The header only declares this type, yet unique_ptr must see it whole where the class's
// constructor and destructor are defined. The empty definition is enough for that, and it has to
// stand above both of them.
struct LineDatabase::Canceller {};
LineDatabase::LineDatabase() = default;
LineDatabase::~LineDatabase() = default;
// Neither argument is looked at: conn_ stays null, the stop flag is not read and no watching
// thread starts.
std::optional<core::Failure> LineDatabase::connect(const std::string&, const std::atomic<int>*) {
  return core::Failure{kNone};
}
std::optional<core::Failure> LineDatabase::setup() {
  return core::Failure{kNone};
}
// Does not go on to setup, which could only repeat the same refusal.
std::optional<core::Failure> LineDatabase::ready() {
  return core::Failure{kNone};
}
std::optional<core::Failure> LineDatabase::addStation(const std::string&, const std::string&, int) {
  return core::Failure{kNone};
}
std::optional<core::Failure> LineDatabase::addSeries(const SeriesRule&) {
  return core::Failure{kNone};
}
// A failure, not an empty optional: the empty optional means that a database was asked and has no
// such series.
core::Expected<std::optional<SeriesRule>> LineDatabase::series(const std::string&) {
  return core::Failure{kNone};
}
std::optional<core::Failure> LineDatabase::beginRun(const std::string&, const std::string&,
                                                    std::uint64_t, int) {
  return core::Failure{kNone};
}
// Gives a failure in place of a number, so that no made-up value such as 0 can end up as a chip's
// serial number.
core::Expected<std::uint64_t> LineDatabase::reserve(const std::string&, const std::string&,
                                                    const std::string&,
                                                    std::optional<std::uint64_t>) {
  return core::Failure{kNone};
}
std::optional<core::Failure> LineDatabase::addJobQuantity(const std::string&, std::uint64_t) {
  return core::Failure{kNone};
}
core::Expected<std::vector<LineDatabase::ChainRow>> LineDatabase::chainRows() {
  return core::Failure{kNone};
}
core::Expected<std::vector<std::string>> LineDatabase::jobVersions(const std::string&) {
  return core::Failure{kNone};
}
std::optional<core::Failure> LineDatabase::noteJob(const std::string&, const std::string&,
                                                   const std::string&, std::optional<std::uint64_t>,
                                                   const std::string&) {
  return core::Failure{kNone};
}
core::Expected<std::pair<std::uint64_t, std::string>> LineDatabase::chainHead() {
  return core::Failure{kNone};
}
std::optional<core::Failure> LineDatabase::addCheckpoint(std::uint64_t, const std::string&,
                                                         const std::string&, const std::string&,
                                                         const std::string&) {
  return core::Failure{kNone};
}
core::Expected<std::vector<Checkpoint>> LineDatabase::checkpoints() {
  return core::Failure{kNone};
}
core::Expected<std::optional<std::string>> LineDatabase::jobText(const std::string&) {
  return core::Failure{kNone};
}
core::Expected<std::vector<std::pair<std::string, LogEntry>>> LineDatabase::rowsOfSerial(
    std::uint64_t) {
  return core::Failure{kNone};
}
std::optional<core::Failure> LineDatabase::settle(const std::string&, std::uint64_t,
                                                  const std::string&) {
  return core::Failure{kNone};
}
// A failure again, because 0 would say that the station had left no numbers reserved.
core::Expected<std::uint64_t> LineDatabase::voidLeft() {
  return core::Failure{kNone};
}
std::optional<core::Failure> LineDatabase::appendLog(const LogEntry&) {
  return core::Failure{kNone};
}
// An empty list would read as a log without matching rows, so this too is a failure.
core::Expected<std::vector<LogEntry>> LineDatabase::logRows(const Filter&) {
  return core::Failure{kNone};
}
core::Expected<std::vector<std::pair<std::string, std::uint64_t>>> LineDatabase::numberStates(
    const Filter&) {
  return core::Failure{kNone};
}

}  // namespace vantorelle::line
