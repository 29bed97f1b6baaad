#include "line/production_log.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "core/format.h"
#include "line/crypto.h"
#include "line/csv.h"

namespace vantorelle::line {
namespace {

// A log started by an earlier version has the first eight columns; its rows keep that form.
constexpr const char* kLegacyLogHeader =
    "time,port,device,signature,image checksum,result,seconds,serial\n";
// A log started before rows were chained.
constexpr const char* kPlainLogHeader =
    "time,port,device,signature,image checksum,result,seconds,serial,cause,station,operator,lot,"
    "job,program\n";
// A log started before rows named the board's firmware.
constexpr const char* kChainedLogHeader =
    "time,port,device,signature,image checksum,result,seconds,serial,cause,station,operator,lot,"
    "job,program,chain\n";
constexpr const char* kLogHeader =
    "time,port,device,signature,image checksum,result,seconds,serial,cause,station,operator,lot,"
    "job,program,firmware,chain\n";
constexpr std::size_t kStationColumn = 9;
constexpr std::size_t kMaxRow = 1 << 16;

// The rows of a piece of the log that starts at a row's beginning, each whole as written (its
// line end too, also the ones inside quotes), with the line it starts on. A last row without
// its line end is left out: it is not written whole yet.
std::vector<std::pair<std::string, int>> RawRows(const std::string& text, int firstLine) {
  std::vector<std::pair<std::string, int>> rows;
  std::size_t start = 0;
  int line = firstLine, startLine = firstLine;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    if (text[i] != '\n') continue;
    ++line;
    if (quoted) continue;
    rows.emplace_back(text.substr(start, i + 1 - start), startLine);
    start = i + 1;
    startLine = line;
  }
  return rows;
}

std::vector<std::string> Fields(const std::string& row) {
  std::istringstream in(row);
  CsvReader reader(in, kMaxRow);
  std::vector<std::string> fields;
  if (reader.next(&fields) != CsvReader::Next::Record) fields.clear();
  return fields;
}

std::string StationOf(const std::string& row) {
  const auto fields = Fields(row);
  return fields.size() > kStationColumn ? fields[kStationColumn] : std::string();
}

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

std::string ChainedLogRow(const LogEntry& entry, const std::string& chain, bool firmware) {
  std::string row = CsvLogRow(entry, false);
  row.pop_back();
  if (firmware) row += ',' + CsvField(entry.firmware);
  return row + ',' + chain + '\n';
}

std::optional<core::Failure> CsvLog::open(const std::string& path, bool forJob) {
  const auto header = LogHeader(path);
  legacy_ = header == kLegacyLogHeader;
  // A log this version starts is chained; one an earlier version started keeps its form.
  chained_ = CryptoAvailable() && header != kPlainLogHeader && !legacy_;
  firmware_ = header != kChainedLogHeader;
  if (legacy_ && forJob)
    return core::Failure{path +
                         " was started by an earlier version: its rows have no job column; "
                         "give the job a new log file"};
  if (!file_.open(path) ||
      !file_.writeHeaderIfEmpty(CryptoAvailable() ? kLogHeader : kPlainLogHeader)) {
    file_.discardIfCreated();
    return core::Failure{file_.error()};
  }
  return std::nullopt;
}

std::optional<core::Failure> CsvLog::append(const LogEntry& entry) {
  if (!chained_) {
    if (file_.append(CsvLogRow(entry, legacy_))) return std::nullopt;
    return core::Failure{file_.error()};
  }
  // What other runs wrote since this one last looked is read under the lock, from a row's end,
  // so that the row names the station's last row whoever wrote it.
  const auto make = [&](const std::string& since, bool fromStart) {
    if (fromStart || scanned_ == 0) lastRows_.clear();
    bool header = fromStart || scanned_ == 0;  // the piece starts with the header
    for (auto& raw : RawRows(since, 1)) {
      if (header) {
        header = false;
        continue;
      }
      lastRows_[StationOf(raw.first)] = std::move(raw.first);
    }
    const auto last = lastRows_.find(entry.station);
    const std::string row = ChainedLogRow(
        entry, last == lastRows_.end() ? "start" : Sha256Hex(last->second), firmware_);
    lastRows_[entry.station] = row;
    return row;
  };
  if (file_.appendAfter(scanned_, make, &scanned_)) return std::nullopt;
  scanned_ = 0;  // read again from the start next time: this row may not be in the file
  return core::Failure{file_.error()};
}

std::optional<std::string> ChainWalk::step(const std::string& where, const std::string& unit,
                                           const std::string& at, const std::string& station,
                                           const std::string& rowHash, const std::string& chain) {
  const std::string who = "station \"" + station + "\"";
  const auto found = chains_.find(station);
  if (found == chains_.end()) {
    if (chain != "start")
      return where + "the first row of " + who +
             " names a row before it that the log does not hold: the station's earlier rows "
             "were removed, or this row was changed";
  } else if (chain != found->second.lastHash) {
    const Chain& c = found->second;
    const auto earlier = c.rows.find(chain);
    const std::string last = unit + c.lastAt;
    if (chain == "start")
      return where + "it starts the chain of " + who + " again after " + last +
             ": it was inserted, or the rows before it were";
    if (earlier != c.rows.end())
      return where + "it names " + unit + earlier->second + " as the row before it of " + who +
             ", but " + last + " came after that one: it or the rows between were inserted";
    return where + "the row before it of " + who + " (" + last +
           ") is not the row it names: that row was changed, or one after it was removed";
  }
  Chain& c = chains_[station];
  c.lastHash = rowHash;
  c.lastAt = at;
  c.rows[rowHash] = at;
  return std::nullopt;
}

core::Expected<ChainCheck> CheckLogChains(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    return core::Failure{path + " is no regular file: no production log"};
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) return core::Failure{path + ": cannot be read"};
  ChainCheck check;
  const auto rows = RawRows(text, 1);
  if (rows.empty() ||
      (rows.front().first != kLogHeader && rows.front().first != kChainedLogHeader)) {
    check.chained = false;
    return check;
  }
  // The chain is the last column of either form.
  const std::size_t chainColumn = rows.front().first == kLogHeader ? 15 : 14;
  ChainWalk walk;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto& [row, line] = rows[i];
    const auto fields = Fields(row);
    ++check.rows;
    const std::string where = path + ":" + std::to_string(line) + ": ";
    if (fields.size() != chainColumn + 1) {
      check.broken = where + "not a row of this log (" + std::to_string(fields.size()) +
                     " fields): it was changed or inserted";
      return check;
    }
    check.broken = walk.step(where, "line ", std::to_string(line), fields[kStationColumn],
                             Sha256Hex(row), fields[chainColumn]);
    if (check.broken) return check;
  }
  check.stations = walk.stations();
  return check;
}

ChainCheck CheckDatabaseChains(const std::vector<LineDatabase::ChainRow>& rows) {
  ChainCheck check;
  ChainWalk walk;
  std::set<std::string> chained;
  std::map<std::string, std::pair<std::string, std::string>> before;  // unchained: hash, id
  for (const auto& r : rows) {
    ++check.rows;
    const std::string where = "the line's log, row " + r.id + ": ";
    const std::string hash = Sha256Hex(r.text);
    if (!r.chain) {
      if (chained.count(r.station) > 0) {
        check.broken = where + "it has no chain, though the rows of station \"" + r.station +
                       "\" before it have: its chain was removed";
        return check;
      }
      ++check.unchained;
      before[r.station] = {hash, r.id};
      continue;
    }
    if (chained.insert(r.station).second) {
      if (const auto b = before.find(r.station); b != before.end())
        walk.seed(r.station, b->second.first, b->second.second);
    }
    check.broken = walk.step(where, "row ", r.id, r.station, hash, *r.chain);
    if (check.broken) return check;
  }
  check.stations = chained.size();
  return check;
}

core::Expected<std::vector<LoggedRow>> LogRowsOfSerial(const std::string& path,
                                                       std::uint64_t serial) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    return core::Failure{path + " is no regular file: no production log"};
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) return core::Failure{path + ": cannot be read"};
  const auto rows = RawRows(text, 1);
  if (rows.empty()) return core::Failure{path + ": no production log (no header)"};
  const auto header = Fields(rows.front().first);
  const auto column = std::find(header.begin(), header.end(), "serial");
  if (column == header.end()) return core::Failure{path + ": no production log (no serial column)"};
  const auto at = static_cast<std::size_t>(column - header.begin());
  const std::string wanted = std::to_string(serial);
  std::vector<LoggedRow> found;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto fields = Fields(rows[i].first);
    if (fields.size() <= at || fields[at] != wanted) continue;
    LoggedRow row{rows[i].second, {}, Sha256Hex(rows[i].first)};
    for (std::size_t c = 0; c < fields.size() && c < header.size(); ++c)
      row.fields[header[c]] = fields[c];
    found.push_back(std::move(row));
  }
  return found;
}

std::string JobsFileOf(const std::string& logPath) {
  return logPath + ".jobs";
}

std::optional<core::Failure> KeepJobBeside(const std::string& logPath, const std::string& hash,
                                           const std::string& jobText) {
  const std::string path = JobsFileOf(logPath);
  nlohmann::ordered_json job = nlohmann::ordered_json::parse(jobText, nullptr, false);
  if (job.is_discarded()) return core::Failure{"the job's text is no JSON"};
  const std::string line = nlohmann::ordered_json{{"hash", hash}, {"job", std::move(job)}}.dump(
                               -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
                           "\n";
  const std::string key = "{\"hash\":\"" + hash + "\"";
  platform::AppendFile file;
  std::uint64_t end = 0;
  const auto make = [&](const std::string& held, bool) {
    return held.find(key) == std::string::npos ? line : std::string();
  };
  if (!file.open(path) || !file.appendAfter(0, make, &end))
    return core::Failure{path + ": " + file.error()};
  return std::nullopt;
}

}  // namespace vantorelle::line
