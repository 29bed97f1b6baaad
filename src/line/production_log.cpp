/*
 * Writes and checks the production log, a CSV file in which a row names the SHA-256 of the same
 * station's row before it. CsvLog::open picks the row form from the file's header, and append
 * reads what others added before it links its own row. The checks walk the same links again
 * through ChainWalk, for the file and for the database's rows. Signed checkpoints in a file beside
 * the log fix how many rows a station had and the hash of the last. The jobs that rows refer to by
 * hash are kept in another file beside it.
 */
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
// Counted from 0: time is 0, serial 7, cause 8, station 9. The forms with a station column all
// have it at this place.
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
  // A row that cannot be read gives no fields, which the callers take as a row of the wrong size.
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
  // Longer than the longest header above. A first line that does not end within these bytes is
  // none of them.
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

// The time, result, cause, job and program go in without quoting, so they must hold no comma,
// quote or line end. A chip without a number leaves its field empty, which keeps the later columns
// in place.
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

// The line end comes off and goes on again behind the chain, so that the chain stays the last
// column with or without firmware.
std::string ChainedLogRow(const LogEntry& entry, const std::string& chain, bool firmware) {
  std::string row = CsvLogRow(entry, false);
  row.pop_back();
  if (firmware) row += ',' + CsvField(entry.firmware);
  return row + ',' + chain + '\n';
}

std::optional<core::Failure> CsvLog::open(const std::string& path, bool forJob) {
  const auto header = LogHeader(path);
  // A new or empty log has no header here and equals none of the old ones, so it is neither legacy
  // nor without the firmware column.
  legacy_ = header == kLegacyLogHeader;
  // A log this version starts is chained; one an earlier version started keeps its form.
  chained_ = CryptoAvailable() && header != kPlainLogHeader && !legacy_;
  firmware_ = header != kChainedLogHeader;
  if (legacy_ && forJob)
    return core::Failure{path +
                         " was started by an earlier version: its rows have no job column; "
                         "give the job a new log file"};
  // The header goes only into an empty file; an existing log keeps its own, and the flags above
  // make the rows match it.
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
    // Offset 0 means nothing is known yet, or that the last append failed. Then the piece is the
    // whole log, and rows kept from before would be counted twice.
    if (fromStart || scanned_ == 0) lastRows_.clear(), counts_.clear();
    bool header = fromStart || scanned_ == 0;  // the piece starts with the header
    // The line numbers are not used here, so counting from 1 does no harm when the piece starts
    // further down.
    for (auto& raw : RawRows(since, 1)) {
      if (header) {
        header = false;
        continue;
      }
      const std::string station = StationOf(raw.first);
      ++counts_[station];
      lastRows_[station] = std::move(raw.first);
    }
    // The link is per station: when A writes row 1, B row 2 and A row 3, row 3 carries the hash of
    // row 1. A station's first row carries "start".
    const auto last = lastRows_.find(entry.station);
    const std::string row = ChainedLogRow(
        entry, last == lastRows_.end() ? "start" : Sha256Hex(last->second), firmware_);
    // The new row is remembered and counted here already, so the next piece read has to begin
    // behind it.
    lastRows_[entry.station] = row;
    ++counts_[entry.station];
    return row;
  };
  if (file_.appendAfter(scanned_, make, &scanned_)) return std::nullopt;
  scanned_ = 0;  // read again from the start next time: this row may not be in the file
  return core::Failure{file_.error()};
}

// Holds a row against the last one of its station and returns what is wrong, or nothing. The chain
// state moves on only for a row that fits; a caller stops at the first break, as the rows after it
// have nothing sure to be held against.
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
    // Tells the kinds of break apart. After rows 1, 2 and 3, a row naming row 1 points at a known
    // but older one, so something was put in between; a hash never seen means that a row was
    // changed or taken out.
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
  // The place of each hash serves the messages. The order serves CheckCheckpoints, which looks up
  // a station's nth row.
  c.rows[rowHash] = at;
  c.order.push_back(rowHash);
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
  // An unchained form, or a file without a whole row, is reported as not chained rather than as a
  // failure.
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
    // Has to come before the two columns are read below. The form with firmware needs 16 fields,
    // the one before it 15.
    if (fields.size() != chainColumn + 1) {
      check.broken = where + "not a row of this log (" + std::to_string(fields.size()) +
                     " fields): it was changed or inserted";
      return check;
    }
    // The hash covers the raw row with its quoting, chain and line end, the same bytes append
    // hashed. Hashing the parsed fields would not give the same value.
    check.broken = walk.step(where, "line ", std::to_string(line), fields[kStationColumn],
                             Sha256Hex(row), fields[chainColumn]);
    if (check.broken) return check;
  }
  check.stations = walk.stations();
  check.stationRows = walk.order();
  return check;
}

ChainCheck CheckDatabaseChains(const std::vector<LineDatabase::ChainRow>& rows) {
  ChainCheck check;
  ChainWalk walk;
  std::set<std::string> chained;
  // Holds only the latest unchained row of each station, the one its first chained row has to
  // name.
  std::map<std::string, std::pair<std::string, std::string>> before;  // unchained: hash, id
  for (const auto& r : rows) {
    ++check.rows;
    const std::string where = "the line's log, row " + r.id + ": ";
    const std::string hash = Sha256Hex(r.text);
    if (!r.chain) {
      // A station may go from unchained to chained rows but not back.
      if (chained.count(r.station) > 0) {
        check.broken = where + "it has no chain, though the rows of station \"" + r.station +
                       "\" before it have: its chain was removed";
        return check;
      }
      ++check.unchained;
      before[r.station] = {hash, r.id};
      continue;
    }
    // True only at a station's first chained row. If rows 1 and 2 are unchained and row 3 is
    // chained, the walk is seeded with row 2's hash; without unchained rows it expects "start".
    if (chained.insert(r.station).second) {
      if (const auto b = before.find(r.station); b != before.end())
        walk.seed(r.station, b->second.first, b->second.second);
    }
    check.broken = walk.step(where, "row ", r.id, r.station, hash, *r.chain);
    if (check.broken) return check;
  }
  check.stations = chained.size();
  check.stationRows = walk.order();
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
  // Looked up by name, so that a log of any of the forms can be searched.
  const auto column = std::find(header.begin(), header.end(), "serial");
  if (column == header.end()) return core::Failure{path + ": no production log (no serial column)"};
  const auto at = static_cast<std::size_t>(column - header.begin());
  const std::string wanted = std::to_string(serial);
  std::vector<LoggedRow> found;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto fields = Fields(rows[i].first);
    // Compared as text, so 42 does not find a field holding 042. The size test also passes over
    // short or unreadable rows.
    if (fields.size() <= at || fields[at] != wanted) continue;
    LoggedRow row{rows[i].second, {}, Sha256Hex(rows[i].first)};
    // Bounded by both sizes, as a row may have fewer or more fields than the header.
    for (std::size_t c = 0; c < fields.size() && c < header.size(); ++c)
      row.fields[header[c]] = fields[c];
    found.push_back(std::move(row));
  }
  return found;
}

std::optional<std::pair<std::uint64_t, std::string>> CsvLog::head(
    const std::string& station) const {
  const auto last = lastRows_.find(station);
  // Tells what the last append knew and reads no file: before the first append, or in a log
  // without chains, there is no head.
  if (!chained_ || last == lastRows_.end()) return std::nullopt;
  // at() finds the station because append fills and clears the counts and the last rows together.
  return std::pair{counts_.at(station), Sha256Hex(last->second)};
}

// These exact bytes are signed, and are built again to verify. Any change to the wording or the
// order would make the checkpoints already kept fail.
std::string CheckpointText(const Checkpoint& c) {
  return "vantorelle checkpoint 1\nstation " + c.station + "\nrows " + std::to_string(c.rows) +
         "\nhead " + c.head + "\ntime " + c.time + "\n";
}

bool SignCheckpoint(Checkpoint& c, const std::string& secretKey) {
  const auto key = PublicKeyOf(secretKey);
  const auto signature = Sign(CheckpointText(c), secretKey);
  // Tested before the checkpoint is touched, so on a failure it keeps its key and signature as
  // they were.
  if (!key || !signature) return false;
  c.key = *key;
  c.signature = *signature;
  return true;
}

std::string CheckpointsFileOf(const std::string& logPath) {
  return logPath + ".checkpoints";
}

std::optional<core::Failure> AppendCheckpoint(const std::string& logPath, const Checkpoint& c) {
  const std::string path = CheckpointsFileOf(logPath);
  // Dumped without indentation, with line ends inside strings escaped, a checkpoint takes exactly
  // one line, which is how ReadCheckpoints takes them apart.
  const nlohmann::ordered_json j = {{"station", c.station}, {"rows", c.rows},
                                    {"head", c.head},       {"time", c.time},
                                    {"key", c.key},         {"ed25519", c.signature}};
  platform::AppendFile file;
  if (!file.open(path) ||
      !file.append(j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n"))
    return core::Failure{path + ": " + file.error()};
  return std::nullopt;
}

core::Expected<std::vector<Checkpoint>> ReadCheckpoints(const std::string& logPath) {
  std::vector<Checkpoint> out;
  const std::string path = CheckpointsFileOf(logPath);
  std::error_code ec;
  // No file means that no checkpoint was made yet: an empty list, not a failure.
  if (!std::filesystem::exists(path, ec)) return out;
  std::ifstream in(path, std::ios::binary);
  int line = 0;
  for (std::string text; std::getline(in, text);) {
    ++line;
    // Parsing with exceptions off gives a discarded value for bad text, which is no object and so
    // is refused below. An empty line is refused the same way.
    const auto j = nlohmann::json::parse(text, nullptr, false);
    const auto str = [&j](const char* k) {
      return j.is_object() && j.contains(k) && j[k].is_string() ? j[k].get<std::string>()
                                                                : std::string();
    };
    // Only the station, rows and head are required here; a count such as -1 or 2.5 is refused. A
    // missing time, key or signature comes back empty and is left to the signature check.
    if (!j.is_object() || !j.contains("rows") || !j["rows"].is_number_unsigned() ||
        str("station").empty() || str("head").empty())
      return core::Failure{path + ":" + std::to_string(line) + ": not a checkpoint"};
    out.push_back({str("station"), j["rows"].get<std::uint64_t>(), str("head"), str("time"),
                   str("key"), str("ed25519")});
  }
  return out;
}

// Chains link the rows that are there; a checkpoint also fixes their number, so rows cut from the
// log's end show up here. Only the stations in keys are looked at, and one checkpoint that fails
// makes the whole result fail, whatever the others say.
CheckpointCheck CheckCheckpoints(const ChainCheck& chains,
                                 const std::vector<Checkpoint>& checkpoints,
                                 const std::map<std::string, std::string>& keys) {
  CheckpointCheck check;
  for (const auto& [station, key] : keys) {
    const auto rows = chains.stationRows.find(station);
    const std::size_t held = rows == chains.stationRows.end() ? 0 : rows->second.size();
    const Checkpoint* latest = nullptr;
    std::size_t count = 0;
    bool failed = false;
    for (const auto& c : checkpoints) {
      if (c.station != station) continue;
      const std::string which = "station \"" + station + "\": the checkpoint of " + c.time;
      // The key written in the checkpoint proves nothing by itself: it has to be the one the
      // caller gave for the station.
      if (c.key != key || !Verify(CheckpointText(c), c.signature, key)) {
        check.lines.push_back(which +
                              " is not signed by the station's key: it was forged or "
                              "changed");
        check.holds = false;
        failed = true;
        continue;
      }
      // The order matters: a station without rows has held 0, so one of the first two tests is
      // true and the end iterator is not followed. A checkpoint of 5 rows compares the fifth, at
      // index 4; rows added after it do not disturb it.
      if (c.rows == 0 || c.rows > held || rows->second[c.rows - 1] != c.head) {
        check.lines.push_back(which + " signs " + std::to_string(c.rows) +
                              " rows, which the log no longer holds as they were (it holds " +
                              std::to_string(held) + "): rows were removed or changed");
        check.holds = false;
        failed = true;
        continue;
      }
      ++count;
      // The latest is the one over the most rows, not the one with the newest time.
      if (latest == nullptr || c.rows > latest->rows) latest = &c;
    }
    if (latest == nullptr) {
      // A failed checkpoint has its own line already, so the missing one is named only when there
      // was none at all.
      if (!failed)
        check.lines.push_back("station \"" + station + "\": no checkpoint signed by its key");
      check.holds = false;
      continue;
    }
    check.lines.push_back("station \"" + station + "\": " + std::to_string(count) +
                          (count == 1 ? " checkpoint holds" : " checkpoints hold") +
                          ", the latest (" + latest->time + ") over its first " +
                          std::to_string(latest->rows) + " of " + std::to_string(held) + " rows");
  }
  return check;
}

std::string JobsFileOf(const std::string& logPath) {
  return logPath + ".jobs";
}

// Lines that are no kept job are skipped, and a missing file gives an empty map. Of two lines with
// the same hash the first stays, as emplace does not replace.
std::map<std::string, std::string> ReadKeptJobs(const std::string& logPath) {
  std::map<std::string, std::string> jobs;
  std::ifstream in(JobsFileOf(logPath), std::ios::binary);
  for (std::string text; std::getline(in, text);) {
    const auto j = nlohmann::ordered_json::parse(text, nullptr, false);
    if (j.is_object() && j.contains("hash") && j["hash"].is_string() && j.contains("job"))
      jobs.emplace(j["hash"].get<std::string>(), j["job"].dump());
  }
  return jobs;
}

std::optional<core::Failure> KeepJobBeside(const std::string& logPath, const std::string& hash,
                                           const std::string& jobText) {
  const std::string path = JobsFileOf(logPath);
  // Parsed and dumped again so that a job file of many lines fits on one, with its members in
  // their own order.
  nlohmann::ordered_json job = nlohmann::ordered_json::parse(jobText, nullptr, false);
  if (job.is_discarded()) return core::Failure{"the job's text is no JSON"};
  const std::string line = nlohmann::ordered_json{{"hash", hash}, {"job", std::move(job)}}.dump(
                               -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
                           "\n";
  // This is how the line above begins, with the hash first and no spaces. If the two came apart,
  // the job would be added again at each start. The hash must need no escaping in JSON.
  const std::string key = "{\"hash\":\"" + hash + "\"";
  platform::AppendFile file;
  std::uint64_t end = 0;
  // Starting at offset 0 hands over all the file holds, so the search sees the jobs kept by
  // earlier runs. An empty string stands for a job that is there already.
  const auto make = [&](const std::string& held, bool) {
    return held.find(key) == std::string::npos ? line : std::string();
  };
  if (!file.open(path) || !file.appendAfter(0, make, &end))
    return core::Failure{path + ": " + file.error()};
  return std::nullopt;
}

}  // namespace vantorelle::line
