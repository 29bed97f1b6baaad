#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cli/options.h"
#include "line/line_database.h"
#include "line/serial_file.h"

namespace vantorelle::cli {

// The database a run keeps its serial numbers and its log in: --db, else VANTORELLE_DB; nothing
// for the serial file and the CSV log.
std::optional<std::string> DatabaseNamed(const Options& o);

// A --db that carries a password is refused: the exit status, with the reason said.
std::optional<int> RefusePassword(const Options& o);

// vantorelle-cli --db URL db setup | station add NAME ROLE [SOCKETS] | series add [JOB]: the
// owner's calls: the line's schema, its stations and its series.
int RunDatabaseCommand(const Options& o);

// The station's journal: a file of its own per station name, under $XDG_STATE_HOME/vantorelle
// (~/.local/state/vantorelle). Two names never share a file.
std::string JournalPath(const std::string& station);

// A station of a line: its connection, its journal, its serial numbers from the database. The
// station is the database's login: a run for another station's name is refused, as is a second
// run of one station anywhere on the line, before any board is touched.
// What could not reach the database (a settled number, a log row) goes into the station's
// journal and is written at its next start, before anything else; a journal that cannot be
// replayed keeps the station from starting. Nothing counts twice: settling twice changes
// nothing, a log row replayed is written once.
class LineStation {
 public:
  // Connects, checks the schema, takes the station's run, replays the journal, voids what this
  // station left reserved, and checks that the series matches the run's serial rule. boards:
  // how many numbers the run holds at once. An exit status when the station cannot start.
  std::optional<int> Start(const Options& o, const std::string& conninfo, std::size_t boards);
  SerialSource& serials() { return *serials_; }
  // Appends a log row: recorded, or kept in the journal, or lost (with the reason).
  Settled Log(line::LogEntry entry, std::string* error);

 private:
  bool Journal(const std::string& line, std::string* error);
  bool Replay(std::string* error);
  std::optional<int> CheckSeries(const Options& o, const std::string& series);

  line::LineDatabase db_;
  std::string station_, journal_;
  std::unique_ptr<SerialSource> serials_;
};

}  // namespace vantorelle::cli
