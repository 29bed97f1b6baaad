#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "line/production_log.h"
#include "line/serial_file.h"
#include "line/station.h"

namespace vantorelle::line {

// What a production run numbers its chips with and keeps its records in.
struct LineRunSetup {
  std::optional<SerialField> serial;  // none: the chips get no number
  std::optional<std::string> serialFile;
  std::uint64_t first = 1, step = 1;
  bool dryRun = false;  // looks at the next number, takes none, writes no record
  std::optional<std::string> logPath;
  bool forJob = false;  // the rows carry a job's hash
  std::string jobHash;
  std::string jobText;  // the job file's text, kept beside the log (KeepJobBeside)
  // The station's secret key (job keygen's): with it, the run signs a checkpoint of the
  // station's chain after every checkpointEvery chips (0: only at its end) and at its end.
  std::string stationName, stationKey;
  std::uint64_t checkpointEvery = 0;
  // The job's quantity (none: no limit), counted in the serial file or on the line's database.
  std::optional<std::uint64_t> quantity;
  Station* station = nullptr;  // a station started on the line's database, or none
  // A stop (set non-zero by a signal handler) ends a wait for the serial file's lock; onWait
  // runs once when the wait begins (the front end says why nothing moves).
  const std::atomic<int>* stop = nullptr;
  std::function<void(const std::string& lockFile)> onWait;
};

// What settling a chip's number came to.
struct NumberSettled {
  Settled settled = Settled::Recorded;
  std::string error;        // why, when not recorded
  bool keptOnChip = false;  // false: the number was given back, the chip carries none
};

// What writing a chip's record came to: each log that did not take it, with the reason.
struct RecordWritten {
  std::optional<core::Failure> csv;
  Settled database = Settled::Recorded;
  std::string databaseError;
  std::optional<core::Failure> checkpoint;  // a checkpoint due that could not be kept
  bool ok() const { return !csv && database == Settled::Recorded && !checkpoint; }
};

// What the run's end left: numbers no chip carries (their chips failed before the field was
// written), numbers made void (failed after it may have been), and a serial file that could not
// be written back (the next run would not be a clean one).
struct RunFinished {
  std::optional<core::Failure> serialFile;
  std::optional<core::Failure> checkpoint;
  std::vector<std::uint64_t> unused, voided;
};

// A production run's line work, the same for every front end: chips take their numbers from the
// serial file or the line's database, a number goes into one good chip at most, and every chip
// gets one record in every log of the run. The chips' work on the boards is the front end's;
// it calls this from one thread per board.
class LineRun {
 public:
  // Opens the serial file and the log; nothing is touched when either cannot be used.
  std::optional<core::Failure> open(const LineRunSetup& setup);
  bool numbered() const { return setup_.serial.has_value(); }
  // The number the next chip would get, handing out nothing.
  std::uint64_t peek();
  // The next chip's number, recorded as handed out before its chip is written. One that no
  // longer fits the field is given back and refused: the run's numbers have run out.
  core::Expected<std::uint64_t> take(const std::string& board);
  // What became of a numbered chip: good, or failed; writtenEnd: the first address its writing
  // did not reach. A failed chip gives its number back when its writing stopped before the
  // field, and keeps it (void, never handed out again) when the field may have been written.
  NumberSettled settle(std::uint64_t number, bool good, std::uint32_t writtenEnd);
  // A chip's record in every log of the run. After the CSV log failed once it takes no more
  // rows (csv false: not asked); the database still takes every one, or the station's journal.
  RecordWritten record(const LogEntry& entry, bool csv = true);
  // The end of the run: the serial file written back.
  RunFinished finish();

 private:
  LineRunSetup setup_;
  SerialAllocator file_;
  CsvLog log_;
  // Signs and keeps a checkpoint of the station's chain in every log of the run.
  std::optional<core::Failure> checkpoint();

  SerialSource* serials_ = nullptr;
  std::mutex logMutex_;
  std::uint64_t recorded_ = 0, checkpointed_ = 0;
};

}  // namespace vantorelle::line
