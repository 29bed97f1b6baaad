#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cli/options.h"
#include "cli/serial_numbers.h"
#include "line/line_database.h"

namespace vantorelle::cli {

// The database a run keeps its serial numbers and its log in: --db, else VANTORELLE_DB; nothing
// for the serial file and the CSV log.
std::optional<std::string> DatabaseNamed(const Options& o);

// A --db that carries a password is refused: the exit status, with the reason said.
std::optional<int> RefusePassword(const Options& o);

// vantorelle-cli --db URL db setup: creates or migrates the line's schema (the owner's call).
int RunDatabaseCommand(const Options& o);

// A station of a line: its connection, its journal, its serial numbers from the database.
// What could not reach the database (a settled number, a log row) goes into the station's
// journal, a file of its own under $XDG_STATE_HOME/vantorelle, and is written at its next
// start, before anything else; a journal that cannot be replayed keeps the station from
// starting. Nothing counts twice: settling twice changes nothing, a log row replayed is
// written once.
class LineStation {
 public:
  // Connects, checks the schema, replays the journal, voids what this station left reserved,
  // and opens the job's series. An exit status when the station cannot start.
  std::optional<int> Start(const Options& o, const std::string& conninfo);
  SerialSource& serials() { return *serials_; }
  // Appends a log row; false (journalled, with the reason) when the database did not take it.
  bool Log(line::LogEntry entry, std::string* error);

 private:
  bool Journal(const std::string& line, std::string* error);
  bool Replay(std::string* error);

  line::LineDatabase db_;
  std::string station_, journal_;
  std::unique_ptr<SerialSource> serials_;
};

}  // namespace vantorelle::cli
