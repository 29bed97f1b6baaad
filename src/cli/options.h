#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/formats.h"
#include "line/serial_file.h"

namespace vantorelle::cli {

// The line's serial numbers, as the command line's options and steps name them.
using line::DoesNotFitText;
using line::EncodeSerial;
using line::FieldOutsideText;
using line::ParseDecimal;
using line::ParseSerialField;
using line::SerialAllocator;
using line::SerialField;
using line::SerialFits;
using line::SerialFormat;
using line::SerialSource;
using line::Settled;

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// The read time-out of the board's answers, in milliseconds: the window's 50 by default, more
// for a slow link (a Bluetooth or network serial port).
inline constexpr int kDefaultTimeoutMs = 50;
inline constexpr int kMaxTimeoutMs = 60000;

struct Options {
  std::vector<std::string> ports;
  std::optional<std::string> device, format, logPath, tracePath;
  std::optional<int> lockMode;
  std::optional<files::InputFormat> inputFormat;  // nothing: by extension
  int timeoutMs = kDefaultTimeoutMs;
  std::optional<SerialField> serial;
  std::uint64_t serialStart = 1;
  std::optional<std::string> serialFile;
  std::size_t maxLines = 20;  // diff: the differing ranges shown
  bool dryRun = false;
  bool quiet = false;  // -q: nothing on standard error for a chip that succeeds
  int verbose = 0;     // -v: the port's device and each operation's time
  bool json = false;   // --json: one JSON object per chip and board on standard output
  bool crc = false;
  bool ignoreSize = false;
  bool force = false;
  bool erase = false;
  bool repeat = false;
  bool requireDb = false;  // job new: the job runs only on the line's database
  std::uint64_t serialStep = 1;
  // The production line: the series name, who and where (written into the log and the JSON
  // results), the key a station trusts and the key a job is signed with, and the hash of the
  // job being run.
  std::optional<std::string> series, station, operatorName, lot, trust, key, db;
  std::string jobHash;
  std::optional<std::uint64_t> quantity;  // the job's: how many good chips it allows
  std::string jobName, jobVersion, jobText;
  std::optional<std::string> expires;       // job new: when the job stops being run
  std::optional<std::string> serialGiven;   // --serial as given: a field, or report's number
  std::optional<std::uint64_t> chipSerial;  // report --serial N: the chip's record
  // A station's secret key, which signs checkpoints of its chain (every checkpointEvery chips,
  // and at the end of the run); report --verify: the stations' public keys.
  std::optional<std::string> stationKey;
  std::uint64_t checkpointEvery = 100;
  std::vector<std::pair<std::string, std::string>> stationPubs;
  // report: the time span (compared with the logged times) and the CSV output.
  std::optional<std::string> since, until;
  bool csv = false;
  bool verify = false;              // report --verify: the logs' chains
  std::optional<std::string> html;  // report --html FILE: the page to look at
  std::vector<std::string> given;   // the long names of the options given, in their order
  std::vector<std::string> args;    // the command and its files
  std::string standardInputCopy;    // where standard input was stored, for a "-" input
};

// Prints the message and the usage line on standard error; returns the usage exit status.
int UsageError(const std::string& message, const std::optional<std::string>& hint = std::nullopt);

// Parses the command line into o; an exit status when the program is to end now (help, version,
// a usage error), or nothing to go on.
std::optional<int> ParseOptions(int argc, char** argv, Options& o);

// A usage error's exit status when an option was given that command does not take ("--crc
// belongs to checksum"); job, report and db check their own options.
std::optional<int> RefuseMisplacedOptions(const Options& o, std::string_view command);

// The Save As writer entry (1 bin .. 5 eep) of -f FMT, or of an output file's extension.
std::optional<int> SaveEntryFor(const std::string& format);
int SaveEntryForPath(const std::string& path);

}  // namespace vantorelle::cli
