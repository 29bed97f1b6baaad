#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/failure.h"
#include "line/line_database.h"
#include "line/serial_file.h"

namespace vantorelle::line {

// The station's journal: a file of its own per station name, under $XDG_STATE_HOME/vantorelle
// (~/.local/state/vantorelle). Two names never share a file.
std::string JournalPath(const std::string& station);

// A serial rule as a person reads it: "field 0x7F0,4,le, numbers 1000 to 4294967294 by 1".
std::string SeriesRuleText(const SerialField& field, std::uint64_t first, std::uint64_t step,
                           std::uint64_t last);

// What a station's run is: the station, its database, how many boards it runs at once, and
// the serial rule its numbers follow (none when the job has none).
struct StationRun {
  std::string station;
  std::string conninfo;
  std::size_t boards = 1;
  std::optional<SerialField> serial;
  std::string series = "main";
  std::uint64_t first = 0, step = 1;
  std::string jobHash;
  std::optional<std::uint64_t> quantity;  // the job's, over the line; none: no limit
  // The job's name and version: a version lower than one the line ran is refused.
  std::string jobName, jobVersion, jobText;
  // Set non-zero (by a signal handler) to end a wait for the server.
  const std::atomic<int>* stop = nullptr;
};

// A station of a line: its connection, its journal, its serial numbers from the database. The
// station is the database's login: a run for another station's name is refused, as is a second
// run of one station anywhere on the line, before any board is touched.
// What could not reach the database (a settled number, a log row) goes into the station's
// journal and is written at its next start, before anything else; a journal that cannot be
// replayed keeps the station from starting. Nothing counts twice: settling twice changes
// nothing, a log row replayed is written once.
class Station {
 public:
  // Connects, checks the schema, takes the station's run, replays the journal, voids what this
  // station left reserved, and checks that the series matches the run's serial rule. Gives how
  // many numbers it made void (a chip may carry them), or why the station cannot start.
  core::Expected<std::uint64_t> start(const StationRun& run);
  // The run's serial numbers; only when the run has a serial rule.
  SerialSource& serials() { return *serials_; }
  // Appends a log row: recorded, or kept in the journal, or lost (with the reason).
  SerialSource::Settling log(const LogEntry& entry);
  // Signs the head of the station's chain on the line's database, as the server reports it,
  // with the station's secret key, and keeps the checkpoint there.
  std::optional<core::Failure> checkpoint(const std::string& secretKey);

 private:
  std::optional<core::Failure> journal(const std::string& line);
  std::optional<core::Failure> replay();
  std::optional<core::Failure> checkSeries(const StationRun& run);
  std::optional<core::Failure> noteJob(const StationRun& run);

  LineDatabase db_;
  std::string station_, journal_;
  std::unique_ptr<SerialSource> serials_;
};

}  // namespace vantorelle::line
