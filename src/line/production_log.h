#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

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
// firmware: the row names the board's firmware (before its chain), as a log this version
// starts does.
std::string ChainedLogRow(const LogEntry& entry, const std::string& chain, bool firmware = true);

// What checking a log's chains found: how many rows and stations it holds, and the first row
// whose chain breaks, with what that means ("path:12: ..."); nothing when every chain holds.
// A log without a chain column (started by an earlier version) says so instead.
struct ChainCheck {
  bool chained = true;
  std::size_t rows = 0, stations = 0;
  std::size_t unchained = 0;  // the database's rows written before rows were chained
  // Each station's rows in their order, by their SHA-256: what checkpoints are held against.
  std::map<std::string, std::vector<std::string>> stationRows;
  std::optional<std::string> broken;
};
core::Expected<ChainCheck> CheckLogChains(const std::string& path);

// A row of a CSV log as a chip's record shows it: where it is, its fields by their column's
// name, and the SHA-256 of the row as written (what the station's next row names).
struct LoggedRow {
  int line = 0;
  std::map<std::string, std::string> fields;
  std::string sha256;
};
// The rows of the log whose serial column holds the number.
core::Expected<std::vector<LoggedRow>> LogRowsOfSerial(const std::string& path,
                                                       std::uint64_t serial);

// A checkpoint (line_database.h) is a station's signed word on its chain's head: its rows in the
// log up to there and the SHA-256 of the last of them, at a time, signed with the station's own
// Ed25519 key. An auditor with the station's public key can prove that no row before it was removed
// or changed since, which the chain alone cannot show for the rows at the end. Kept beside a CSV
// log (LOG.checkpoints, a line of JSON each) and on the line's database. What it signs:
std::string CheckpointText(const Checkpoint& c);
// Signs the checkpoint with the station's secret key; false for a key that is no secret key.
bool SignCheckpoint(Checkpoint& c, const std::string& secretKey);
std::string CheckpointsFileOf(const std::string& logPath);
std::optional<core::Failure> AppendCheckpoint(const std::string& logPath, const Checkpoint& c);
core::Expected<std::vector<Checkpoint>> ReadCheckpoints(const std::string& logPath);

// What the checkpoints of a log come to against the stations' public keys (station -> key):
// a line per station, and whether every one holds. A checkpoint not signed by its station's
// key, or whose head is not the station's row at its place, fails; so does a station with a
// key but no checkpoint.
struct CheckpointCheck {
  std::vector<std::string> lines;
  bool holds = true;
};
CheckpointCheck CheckCheckpoints(const ChainCheck& chains,
                                 const std::vector<Checkpoint>& checkpoints,
                                 const std::map<std::string, std::string>& keys);

// The jobs a log's rows name by their hash, kept beside it (LOG.jobs): a line of JSON per job,
// {"hash": ..., "job": the job file's text as JSON, signatures too}, so that a chip's record
// names the job's name, version, image and signers, which an auditor can check again.
std::string JobsFileOf(const std::string& logPath);
// The jobs kept beside a log, by hash: each job's text (nothing when there is no such file).
std::map<std::string, std::string> ReadKeptJobs(const std::string& logPath);
// Adds the job when the file does not hold it yet (under the file's lock: runs at once add it
// once).
std::optional<core::Failure> KeepJobBeside(const std::string& logPath, const std::string& hash,
                                           const std::string& jobText);

// The chains of the line's database, from its rows in their order (LineDatabase::chainRows). A
// station's rows written before rows were chained come first, unchained; its first chained row
// names the last of them, and every row after it is chained.
ChainCheck CheckDatabaseChains(const std::vector<LineDatabase::ChainRow>& rows);

// Follows the chain of each station over a log's rows in their order, the CSV log's or the
// database's: each row's station, the SHA-256 of the row as written and the chain it names.
// step gives the first break, in words that start with where and name rows as unit and at
// ("line 12", "row 7"); nothing while every chain holds.
class ChainWalk {
 public:
  std::optional<std::string> step(const std::string& where, const std::string& unit,
                                  const std::string& at, const std::string& station,
                                  const std::string& rowHash, const std::string& chain);
  std::size_t stations() const { return chains_.size(); }
  // Each station's rows in their order, by their SHA-256.
  std::map<std::string, std::vector<std::string>> order() const {
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& [station, c] : chains_) out[station] = c.order;
    return out;
  }
  // The station's chain goes on from a row that is not chained itself (its hash, where it is).
  void seed(const std::string& station, const std::string& rowHash, const std::string& at) {
    Chain& c = chains_[station];
    c.lastHash = rowHash;
    c.lastAt = at;
    c.rows[rowHash] = at;
    c.order.push_back(rowHash);
  }

 private:
  struct Chain {
    std::map<std::string, std::string> rows;  // a row's hash -> where it is
    std::vector<std::string> order;
    std::string lastHash, lastAt;
  };
  std::map<std::string, Chain> chains_;
};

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
  // The station's rows in the log as this run last read it, and the SHA-256 of its last one;
  // none before the station's first row.
  std::optional<std::pair<std::uint64_t, std::string>> head(const std::string& station) const;

 private:
  platform::AppendFile file_;
  bool legacy_ = false;
  bool chained_ = false;
  bool firmware_ = true;  // the rows name the board's firmware
  // How far the file was read, at a row's end, and each station's last row up to there.
  std::uint64_t scanned_ = 0;
  std::map<std::string, std::string> lastRows_;
  std::map<std::string, std::uint64_t> counts_;
};

}  // namespace vantorelle::line
