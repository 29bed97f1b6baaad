#include "line/production_log.h"

#include <ctime>
#include <filesystem>
#include <fstream>

#include "core/format.h"
#include "line/csv.h"

namespace vantorelle::line {
namespace {

// A log started by an earlier version has the first eight columns; its rows keep that form.
constexpr const char* kLegacyLogHeader =
    "time,port,device,signature,image checksum,result,seconds,serial\n";
constexpr const char* kLogHeader =
    "time,port,device,signature,image checksum,result,seconds,serial,cause,station,operator,lot,"
    "job,program\n";

// The first line of a log that exists as a regular file (nothing else is read: a FIFO would
// wait, a device would not end), or nothing.
std::optional<std::string> LogHeader(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::string head(256, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  const auto end = head.find('\n');
  if (end == std::string::npos) return std::nullopt;
  return head.substr(0, end + 1);
}

}  // namespace

std::string LogTime() {
  const std::time_t now = std::time(nullptr);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S%z", std::localtime(&now));
  return stamp;
}

std::string CsvLogRow(const LogEntry& e, bool legacy) {
  std::string row = e.time + ',' + CsvField(e.port) + ',' + CsvField(e.chip) + ',' +
                    CsvField(e.signature) + ',' + CsvField(e.imageChecksum) + ',' + e.result + ',' +
                    core::Format("%.2f", e.seconds) + ',' +
                    (e.serial ? std::to_string(*e.serial) : std::string());
  if (!legacy) {
    row += ',' + e.cause + ',' + CsvField(e.station) + ',' + CsvField(e.operatorName) + ',' +
           CsvField(e.lot) + ',' + e.job + ',' + e.program;
  }
  return row + '\n';
}

std::optional<core::Failure> CsvLog::open(const std::string& path, bool forJob) {
  legacy_ = LogHeader(path) == kLegacyLogHeader;
  if (legacy_ && forJob)
    return core::Failure{path +
                         " was started by an earlier version: its rows have no job column; "
                         "give the job a new log file"};
  if (!file_.open(path) || !file_.writeHeaderIfEmpty(kLogHeader)) {
    file_.discardIfCreated();
    return core::Failure{file_.error()};
  }
  return std::nullopt;
}

std::optional<core::Failure> CsvLog::append(const LogEntry& entry) {
  if (file_.append(CsvLogRow(entry, legacy_))) return std::nullopt;
  return core::Failure{file_.error()};
}

}  // namespace vantorelle::line
