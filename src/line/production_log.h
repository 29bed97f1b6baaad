#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/failure.h"
#include "line/line_database.h"
#include "platform/append_file.h"

namespace vantorelle::line {

// The time of a log row: local, with its offset ("2026-12-16T09:00:00+0100").
std::string LogTime();

// A chip's row of the CSV log, whole, ready for a single write; in the legacy form (a log an
// earlier version started), the first eight columns alone.
std::string CsvLogRow(const LogEntry& entry, bool legacy);

// A row of a chained log: the row of the current form, then its chain, the SHA-256 of the
// station's row before it in the log (the whole row as written, its line end too), or "start"
// for the station's first row. A row changed, removed or inserted breaks its station's chain.
std::string ChainedLogRow(const LogEntry& entry, const std::string& chain);

// What checking a log's chains found: how many rows and stations it holds, and the first row
// whose chain breaks, with what that means ("path:12: ..."); nothing when every chain holds.
// A log without a chain column (started by an earlier version) says so instead.
struct ChainCheck {
  bool chained = true;
  std::size_t rows = 0, stations = 0;
  std::optional<std::string> broken;
};
core::Expected<ChainCheck> CheckLogChains(const std::string& path);

// The production log as a CSV file: one row per chip and board, appended under the file's lock
// so that several runs can share it. A log this version starts is chained: each row names the
// station's row before it.
class CsvLog {
 public:
  // Opens (or starts, with its header) the log; forJob: the run's rows carry a job's hash, which
  // a log of the earlier form has no column for. A log refused is left as it was found.
  std::optional<core::Failure> open(const std::string& path, bool forJob);
  // Appends the chip's row with a single write.
  std::optional<core::Failure> append(const LogEntry& entry);

 private:
  platform::AppendFile file_;
  bool legacy_ = false;
  bool chained_ = false;
  // How far the file was read, at a row's end, and each station's last row up to there.
  std::uint64_t scanned_ = 0;
  std::map<std::string, std::string> lastRows_;
};

}  // namespace vantorelle::line
