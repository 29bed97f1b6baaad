#pragma once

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

// The production log as a CSV file: one row per chip and board, appended under the file's lock
// so that several runs can share it.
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
};

}  // namespace vantorelle::line
