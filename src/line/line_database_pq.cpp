/*
 * Keeps serial series and the production log in PostgreSQL over a single libpq connection, guarded
 * by a mutex that each database call holds while it talks to the server. A successful connect
 * comes first, since Run answers "not connected" while the connection is null; then ready or setup
 * brings in the schema whose tables and SQL functions the other calls use. Parameterised
 * statements go through Run, which turns libpq's status into either a result or a reason. The
 * rules for handing out and settling numbers sit in the SQL functions, so the methods here convert
 * parameters to text and read text back.
 */
#include <libpq-fe.h>

#include <array>
#include <memory>
#include <vector>

#include "line/line_database.h"
#include "line/schema_sql.h"

namespace vantorelle::line {
namespace {

// ready wants exactly this version and setup refuses a higher one. Raising it also needs a step in
// setup that migrates the tables and inserts the new version's row, or ready would not find it.
constexpr int kSchemaVersion = 1;

PGconn* Conn(void* c) {
  return static_cast<PGconn*>(c);
}

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// libpq ends its messages with a newline, which would break the sentence that ready builds around
// the reason.
std::string Trimmed(const char* message) {
  std::string text = message != nullptr ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Runs a statement with text parameters; the result when it succeeded, else nothing with the
// server's or the connection's reason.
std::optional<Result> Run(void* conn, const char* sql, const std::vector<std::string>& params,
                          std::string* error) {
  if (conn == nullptr) {
    *error = "not connected";
    return std::nullopt;
  }
  // These pointers refer into the strings of params, which must stay unchanged until PQexecParams
  // returns.
  std::vector<const char*> values;
  for (const auto& p : params) values.push_back(p.c_str());
  // With no parameter types given the server infers them from the statement. The last 0 asks for
  // results as text, which Number and the row readers depend on.
  Result r(PQexecParams(Conn(conn), sql, static_cast<int>(values.size()), nullptr, values.data(),
                        nullptr, nullptr, 0));
  // libpq returns a null result when it could not send the statement or ran out of memory; the
  // reason is then on the connection.
  const auto status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  // Success does not promise a row: a SELECT that finds nothing also ends in PGRES_TUPLES_OK.
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return r;
  *error = Trimmed(r ? PQresultErrorMessage(r.get()) : PQerrorMessage(Conn(conn)));
  if (error->empty()) *error = Trimmed(PQerrorMessage(Conn(conn)));
  return std::nullopt;
}

// Reads the single value of a one-row result. SQL NULL gives nothing, as max(version) does on an
// empty table.
std::optional<std::uint64_t> Number(const Result& r) {
  if (PQntuples(r.get()) != 1 || PQgetisnull(r.get(), 0, 0)) return std::nullopt;
  return std::stoull(PQgetvalue(r.get(), 0, 0));
}

}  // namespace

bool DatabaseAvailable() {
  return true;
}

// Lets libpq parse the string, so that a password inside a URL is found just like a password=...
// pair.
bool HasPassword(const std::string& conninfo) {
  char* message = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &message);
  if (message != nullptr) PQfreemem(message);
  if (options == nullptr) return false;
  bool found = false;
  // The array lists the keywords libpq knows, set or not, and ends at a null keyword. Finding
  // "password" is thus not enough: its value must be present and not empty.
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (std::string_view(o->keyword) == "password" && o->val != nullptr && *o->val != '\0')
      found = true;
  }
  PQconninfoFree(options);
  return found;
}

LineDatabase::~LineDatabase() {
  if (conn_ != nullptr) PQfinish(Conn(conn_));
}

bool LineDatabase::connect(const std::string& conninfo, std::string* error) {
  std::lock_guard guard(mutex_);
  PGconn* c = PQconnectdb(conninfo.c_str());
  if (c == nullptr || PQstatus(c) != CONNECTION_OK) {
    *error = c != nullptr ? Trimmed(PQerrorMessage(c)) : "out of memory";
    // A failed attempt still yields an object that must be freed, and only after its message has
    // been copied.
    if (c != nullptr) PQfinish(c);
    return false;
  }
  conn_ = c;
  // Short transactions, each a statement: a station never holds a lock across a chip.
  return Run(conn_, "SET application_name = 'vantorelle-cli'", {}, error).has_value();
}

// Runs as one transaction, so a failure at any step leaves the schema as it was. The advisory lock
// is held until the transaction ends, and a second station then reads the version the first one
// committed.
bool LineDatabase::setup(std::string* error) {
  std::lock_guard guard(mutex_);
  if (!Run(conn_, "BEGIN", {}, error)) return false;
  // One setup at a time, also from several stations starting together.
  bool ok = Run(conn_, "SELECT pg_advisory_xact_lock(7251990)", {}, error) &&
            Run(conn_, "CREATE TABLE IF NOT EXISTS vantorelle_schema (version integer NOT NULL)",
                {}, error);
  std::optional<std::uint64_t> version;
  if (ok) {
    auto r = Run(conn_, "SELECT coalesce(max(version), 0) FROM vantorelle_schema", {}, error);
    ok = r.has_value();
    if (ok) version = Number(*r);
  }
  // An empty version table reads as 0, so the script runs and row 1 is added; at 1 this step is
  // skipped, and at 2 the check below refuses.
  if (ok && version.value_or(0) < 1) {
    // PQexec accepts several statements in one string, which PQexecParams does not. The status is
    // that of the last one, so the script must end with a statement that returns no rows.
    Result r(PQexec(Conn(conn_), kSchema001));
    ok = r && PQresultStatus(r.get()) == PGRES_COMMAND_OK;
    if (!ok) *error = Trimmed(r ? PQresultErrorMessage(r.get()) : PQerrorMessage(Conn(conn_)));
    ok = ok && Run(conn_, "INSERT INTO vantorelle_schema VALUES (1)", {}, error);
  }
  if (ok && version.value_or(0) > kSchemaVersion) {
    *error = "the database's schema is of a later version than this program's";
    ok = false;
  }
  std::string ignored;
  if (!ok) {
    // The rollback gets its own error string, so that the reason for the failure survives in
    // *error.
    Run(conn_, "ROLLBACK", {}, &ignored);
    return false;
  }
  return Run(conn_, "COMMIT", {}, error).has_value();
}

bool LineDatabase::ready(std::string* error) {
  {
    // The guard's block must end before setup is called: setup locks the same mutex, which is not
    // recursive.
    std::lock_guard guard(mutex_);
    // A failure here is expected on a new database, where the table does not exist, so its reason
    // is dropped and setup's is reported.
    std::string missing;
    if (auto r = Run(conn_, "SELECT max(version) FROM vantorelle_schema", {}, &missing)) {
      if (Number(*r) == std::optional<std::uint64_t>(kSchemaVersion)) return true;
    }
  }
  if (setup(error)) return true;
  *error = "the database has no Vantorelle schema of this version, and this role cannot make it (" +
           *error + "): let its owner run: vantorelle-cli --db URL db setup";
  return false;
}

bool LineDatabase::openSeries(const std::string& name, std::uint64_t first, std::uint64_t last,
                              std::uint64_t step, std::string* error) {
  std::lock_guard guard(mutex_);
  return Run(conn_, "SELECT vantorelle_open_series($1, $2, $3, $4)",
             {name, std::to_string(first), std::to_string(last), std::to_string(step)}, error)
      .has_value();
}

std::optional<std::uint64_t> LineDatabase::reserve(const std::string& series,
                                                   const std::string& station,
                                                   const std::string& board, const std::string& job,
                                                   std::string* error) {
  std::lock_guard guard(mutex_);
  // Outside a transaction block the statement commits by itself, so the reservation stands before
  // the caller sees the number.
  auto r =
      Run(conn_, "SELECT vantorelle_reserve($1, $2, $3, $4)", {series, station, board, job}, error);
  if (!r) return std::nullopt;
  return Number(*r);
}

bool LineDatabase::settle(const std::string& series, std::uint64_t value,
                          const std::string& station, const std::string& state,
                          std::string* error) {
  std::lock_guard guard(mutex_);
  // Only a failed statement makes this false; a value returned by the SQL function is not looked
  // at.
  return Run(conn_, "SELECT vantorelle_settle($1, $2, $3, $4)",
             {series, std::to_string(value), station, state}, error)
      .has_value();
}

std::optional<std::uint64_t> LineDatabase::voidLeft(const std::string& station,
                                                    std::string* error) {
  std::lock_guard guard(mutex_);
  auto r = Run(conn_, "SELECT vantorelle_void_left($1)", {station}, error);
  if (!r) return std::nullopt;
  // 0 is a good answer here, meaning nothing was left over, and differs from the empty optional of
  // a failure.
  return Number(*r);
}

bool LineDatabase::appendLog(const LogEntry& e, std::string* error) {
  std::lock_guard guard(mutex_);
  // The order must match $1 to $15 below. Run cannot send NULL, so a missing serial goes as an
  // empty string that NULLIF turns into NULL; numeric also holds values above the bigint range.
  const std::vector<std::string> params = {e.attempt,
                                           e.time,
                                           e.station,
                                           e.operatorName,
                                           e.lot,
                                           e.job,
                                           e.port,
                                           e.chip,
                                           e.signature,
                                           e.imageChecksum,
                                           e.serial ? std::to_string(*e.serial) : std::string(),
                                           e.result,
                                           e.cause,
                                           std::to_string(e.seconds),
                                           e.program};
  return Run(conn_,
             "SELECT vantorelle_append_log($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, "
             "NULLIF($11, '')::numeric, $12, $13, $14::double precision, $15)",
             params, error)
      .has_value();
}

// Fills only the six selected columns; the other fields of each entry keep their defaults. Times
// compare as text, and until is matched against a prefix of its own length: "12:3" still admits
// "12:39".
std::optional<std::vector<LogEntry>> LineDatabase::logRows(const Filter& f, std::string* error) {
  std::lock_guard guard(mutex_);
  auto r =
      Run(conn_,
          "SELECT chip_time, station, lot, result, cause, serial FROM vantorelle_log "
          "WHERE ($1 = '' OR lot = $1) AND ($2 = '' OR station = $2) "
          "AND ($3 = '' OR chip_time >= $3) AND ($4 = '' OR left(chip_time, length($4)) <= $4) "
          "ORDER BY id",
          {f.lot, f.station, f.since, f.until}, error);
  if (!r) return std::nullopt;
  std::vector<LogEntry> rows;
  for (int i = 0; i < PQntuples(r->get()); ++i) {
    LogEntry e;
    e.time = PQgetvalue(r->get(), i, 0);
    e.station = PQgetvalue(r->get(), i, 1);
    e.lot = PQgetvalue(r->get(), i, 2);
    e.result = PQgetvalue(r->get(), i, 3);
    e.cause = PQgetvalue(r->get(), i, 4);
    // A row without a serial keeps the field empty, distinct from serial number 0.
    if (!PQgetisnull(r->get(), i, 5)) e.serial = std::stoull(PQgetvalue(r->get(), i, 5));
    rows.push_back(std::move(e));
  }
  return rows;
}

// Counts across the series together. A state that no number is in has no entry, rather than a
// count of 0.
std::optional<std::vector<std::pair<std::string, std::uint64_t>>> LineDatabase::numberStates(
    std::string* error) {
  std::lock_guard guard(mutex_);
  auto r =
      Run(conn_, "SELECT state, count(*) FROM vantorelle_allocation GROUP BY state ORDER BY state",
          {}, error);
  if (!r) return std::nullopt;
  std::vector<std::pair<std::string, std::uint64_t>> states;
  for (int i = 0; i < PQntuples(r->get()); ++i)
    states.emplace_back(PQgetvalue(r->get(), i, 0), std::stoull(PQgetvalue(r->get(), i, 1)));
  return states;
}

}  // namespace vantorelle::line
