#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantorelle::line {

// Whether this build can reach PostgreSQL (libpq): the Windows build cannot.
bool DatabaseAvailable();
// Whether a connection string (URL or key=value) carries a password, which a command line must
// not: it would stand in the process list and the shell's history.
bool HasPassword(const std::string& conninfo);

// One row of the production log, as the stations write it.
struct LogEntry {
  std::string attempt;  // the station's own id of the row: a replayed row is written once
  std::string time, station, operatorName, lot, job, port, chip, signature, imageChecksum;
  std::optional<std::uint64_t> serial;
  std::string result, cause;
  double seconds = 0;
  std::string program;
};

// The serial series and the production log that several stations share, on PostgreSQL through
// libpq. One connection, used by one call at a time (the boards of a station take turns). No
// call reconnects: a connection lost stays lost for the rest of the run, so that no new chip
// starts without the database. Every call returns false (or nothing) with the reason.
class LineDatabase {
 public:
  LineDatabase() = default;
  ~LineDatabase();
  LineDatabase(const LineDatabase&) = delete;
  LineDatabase& operator=(const LineDatabase&) = delete;

  // conninfo: a URL or key=value pairs; empty for libpq's environment (PGHOST, PGSERVICE, ...)
  // and service file. TLS follows its sslmode.
  bool connect(const std::string& conninfo, std::string* error);
  // Creates or migrates the schema to this program's version (the database owner's call).
  bool setup(std::string* error);
  // The schema at this program's version; when it is missing, setup is tried (it works for the
  // owner, and tells a station's role what to ask for).
  bool ready(std::string* error);

  bool openSeries(const std::string& name, std::uint64_t first, std::uint64_t last,
                  std::uint64_t step, std::string* error);
  std::optional<std::uint64_t> reserve(const std::string& series, const std::string& station,
                                       const std::string& board, const std::string& job,
                                       std::string* error);
  // state: used, failed or void.
  bool settle(const std::string& series, std::uint64_t value, const std::string& station,
              const std::string& state, std::string* error);
  // The numbers this station left reserved, now void; how many.
  std::optional<std::uint64_t> voidLeft(const std::string& station, std::string* error);
  bool appendLog(const LogEntry& entry, std::string* error);
  // The log rows of a lot, a station or a time span (empty: any; times compared as logged).
  struct Filter {
    std::string lot, station, since, until;
  };
  std::optional<std::vector<LogEntry>> logRows(const Filter& filter, std::string* error);
  // How many numbers of every series are in each state (reserved, used, failed, void).
  std::optional<std::vector<std::pair<std::string, std::uint64_t>>> numberStates(
      std::string* error);

 private:
  void* conn_ = nullptr;  // PGconn
  std::mutex mutex_;
};

}  // namespace vantorelle::line
