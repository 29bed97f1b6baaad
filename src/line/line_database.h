#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/failure.h"
#include "line/serial_field.h"

namespace vantorelle::line {

// Whether this build can reach PostgreSQL (libpq): a Windows build without
// scripts/build-windows-libs cannot.
bool DatabaseAvailable();
// Whether a connection string (URL or key=value) carries a password (of the login, or of its
// TLS key), which a command line must not: it would stand in the process list and the shell's
// history.
bool HasPassword(const std::string& conninfo);

// One row of the production log, as the stations write it.
struct LogEntry {
  std::string attempt;  // the station's own id of the row: a replayed row is written once
  std::string time, station, operatorName, lot, job, port, chip, signature, imageChecksum;
  std::optional<std::uint64_t> serial;
  std::string result, cause;
  double seconds = 0;
  std::string program;
  std::string firmware;                  // the board's firmware version
  std::optional<std::int64_t> loggedAt;  // read back: when the server logged it (seconds)
};

// A station's signed word on its chain's head (production_log.h says how it is made and
// checked).
struct Checkpoint {
  std::string station;
  std::uint64_t rows = 0;
  std::string head, time;
  std::string key, signature;  // the station's public key, Ed25519 over CheckpointText
};

// A series as the line keeps it: the whole rule a job's serial numbers follow, and the next
// number it hands out fresh. A series of the earlier schema has no field yet (field unset).
struct SeriesRule {
  std::string name;
  std::optional<SerialField> field;
  std::uint64_t first = 0, step = 1, last = 0, next = 0;
};

// The serial series and the production log that several stations share, on PostgreSQL through
// libpq. One connection, used by one call at a time (the boards of a station take turns). No
// call reconnects: a connection lost stays lost for the rest of the run, so that no new chip
// starts without the database. Every call gives its failure, with the reason, as a value.
// A station acts only for itself: the database takes the station from the login, and every
// call after beginRun needs this connection to hold the station's run.
class LineDatabase {
 public:
  struct Canceller;  // what cancels a statement on a stop
  LineDatabase();
  ~LineDatabase();
  LineDatabase(const LineDatabase&) = delete;
  LineDatabase& operator=(const LineDatabase&) = delete;

  // conninfo: a URL or key=value pairs; empty for libpq's environment (PGHOST, PGSERVICE, ...)
  // and service file. TLS follows its sslmode. While stop (when given) is set, the statement
  // that runs is cancelled, so that a stop ends a station within a moment also while the
  // server waits for a lock.
  std::optional<core::Failure> connect(const std::string& conninfo,
                                       const std::atomic<int>* stop = nullptr);
  // Creates or migrates the schema to this program's version (the database owner's call).
  std::optional<core::Failure> setup();
  // The schema at this program's version; when it is missing, setup is tried (it works for the
  // owner, and tells a station's role what to ask for).
  std::optional<core::Failure> ready();

  // The owner's calls: a station (its name, its login role, its sockets) and a series. Adding
  // what is there with the same values changes nothing; other values are refused, except a
  // station's sockets, which change.
  std::optional<core::Failure> addStation(const std::string& name, const std::string& role,
                                          int sockets);
  std::optional<core::Failure> addSeries(const SeriesRule& rule);
  // The owner's word on a job's quantity (by the job's hash), which reserve holds every station
  // to; a second registration with another quantity is refused.
  std::optional<core::Failure> addJobQuantity(const std::string& hash, std::uint64_t quantity);
  // The series named; none when there is no such series.
  core::Expected<std::optional<SeriesRule>> series(const std::string& name);

  // A station's calls. beginRun: this login is the station named, with no more boards than
  // its sockets, and no other run holds it; the station is this connection's until it ends.
  std::optional<core::Failure> beginRun(const std::string& station, const std::string& host,
                                        std::uint64_t pid, int boards);
  // Refused with Failure::Kind::LimitReached once the job's quantity of good chips is made or
  // in a socket over the line.
  core::Expected<std::uint64_t> reserve(const std::string& series, const std::string& board,
                                        const std::string& job,
                                        std::optional<std::uint64_t> quantity = std::nullopt);
  // The versions of the job named that the line has run; then this run's noted.
  core::Expected<std::vector<std::string>> jobVersions(const std::string& name);
  std::optional<core::Failure> noteJob(const std::string& name, const std::string& version,
                                       const std::string& hash,
                                       std::optional<std::uint64_t> quantity,
                                       const std::string& jobText);
  // The head of the calling station's chain: its chained rows, and the SHA-256 of the last.
  core::Expected<std::pair<std::uint64_t, std::string>> chainHead();
  // A checkpoint the station signed: station (taken from the login by the server), rows, head,
  // time, key, signature.
  std::optional<core::Failure> addCheckpoint(std::uint64_t rows, const std::string& head,
                                             const std::string& time, const std::string& key,
                                             const std::string& signature);
  // Every checkpoint on the line (the owner's or an auditor's call).
  core::Expected<std::vector<Checkpoint>> checkpoints();
  // The text of the job with this hash that a station of the line ran (the owner's or an
  // auditor's call); none when no station noted it.
  core::Expected<std::optional<std::string>> jobText(const std::string& hash);
  // The rows of the log that name this serial number, each with its id.
  core::Expected<std::vector<std::pair<std::string, LogEntry>>> rowsOfSerial(std::uint64_t serial);
  // state: used, failed or void.
  std::optional<core::Failure> settle(const std::string& series, std::uint64_t value,
                                      const std::string& state);
  // The numbers this station left reserved, now void; how many.
  core::Expected<std::uint64_t> voidLeft();
  std::optional<core::Failure> appendLog(const LogEntry& entry);
  // The log rows of a lot, a station, an operator or a time span (empty: any; since and until
  // in seconds since 1970, compared with the time the server logged the row).
  struct Filter {
    std::string lot, station, operatorName;
    std::optional<std::int64_t> since, until;
  };
  core::Expected<std::vector<LogEntry>> logRows(const Filter& filter);
  // How many numbers are in each state (reserved, used, failed, void): of the filter's station,
  // reserved in its time span, and with a lot or an operator, those their rows carry.
  core::Expected<std::vector<std::pair<std::string, std::uint64_t>>> numberStates(
      const Filter& filter);
  // Every row of the log in its order, as its chain hashes it (the owner's or an auditor's
  // call): its id, its station, its fields as one text (each as its length in bytes of UTF-8,
  // a colon and itself, or "-" for none, joined by commas), and the chain it names (none for a
  // row written before rows were chained).
  struct ChainRow {
    std::string id, station, text;
    std::optional<std::string> chain;
  };
  core::Expected<std::vector<ChainRow>> chainRows();

 private:
  void* conn_ = nullptr;  // PGconn
  std::mutex mutex_;
  std::unique_ptr<Canceller> canceller_;
};

}  // namespace vantorelle::line
