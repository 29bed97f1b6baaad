#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <thread>
#include <vector>

#include "line/line_database.h"
#include "line/pq_library.h"
#include "line/schema_sql.h"

namespace vantorelle::line {
namespace {

constexpr int kSchemaVersion = 2;
// The schema's scripts, one per version, run in order by setup.
constexpr const char* kSchemaSteps[] = {kSchema001, kSchema002};
static_assert(std::size(kSchemaSteps) == kSchemaVersion);

PGconn* Conn(void* c) {
  return static_cast<PGconn*>(c);
}

struct ResultDeleter {
  void operator()(PGresult* r) const { Pq().PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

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
  std::vector<const char*> values;
  for (const auto& p : params) values.push_back(p.c_str());
  Result r(Pq().PQexecParams(Conn(conn), sql, static_cast<int>(values.size()), nullptr,
                             values.data(), nullptr, nullptr, 0));
  const auto status = r ? Pq().PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return r;
  // The server's own sentence, without its "ERROR:" and the lines of the functions it came
  // through; else what the connection says.
  const char* primary = r ? Pq().PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  *error = Trimmed(primary != nullptr ? primary
                   : r                ? Pq().PQresultErrorMessage(r.get())
                                      : Pq().PQerrorMessage(Conn(conn)));
  if (error->empty()) *error = Trimmed(Pq().PQerrorMessage(Conn(conn)));
  return std::nullopt;
}

std::optional<std::uint64_t> Number(const Result& r) {
  if (Pq().PQntuples(r.get()) != 1 || Pq().PQgetisnull(r.get(), 0, 0)) return std::nullopt;
  return std::stoull(Pq().PQgetvalue(r.get(), 0, 0));
}

}  // namespace

bool DatabaseAvailable() {
  return true;
}

bool HasPassword(const std::string& conninfo) {
  // Without libpq nothing connects: the connection says so.
  if (LoadPq(nullptr) == nullptr) return false;
  char* message = nullptr;
  PQconninfoOption* options = Pq().PQconninfoParse(conninfo.c_str(), &message);
  if (message != nullptr) Pq().PQfreemem(message);
  if (options == nullptr) return false;
  bool found = false;
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    const std::string_view keyword = o->keyword;
    if ((keyword == "password" || keyword == "sslpassword") && o->val != nullptr && *o->val != '\0')
      found = true;
  }
  Pq().PQconninfoFree(options);
  return found;
}

// Cancels the statement that runs when the program is asked to stop: a station that waits on
// a lock the server holds for another would otherwise wait for the lock time-out. A statement
// is cancelled only after it has run half a second past the stop, so that what a stop still
// writes (the number of the chip in the socket, its row) goes through when the server answers.
struct LineDatabase::Canceller {
  Canceller(PGconn* conn, const std::atomic<int>* stop)
      : cancel(Pq().PQgetCancel(conn)), stop(stop), thread([this] { Watch(); }) {}
  ~Canceller() {
    {
      std::lock_guard guard(mutex);
      done = true;
    }
    wake.notify_all();
    thread.join();
    if (cancel != nullptr) Pq().PQfreeCancel(cancel);
  }
  void Begin() {
    std::lock_guard guard(mutex);
    running = true;
    stoppedSince.reset();
  }
  void End() {
    std::lock_guard guard(mutex);
    running = false;
  }
  void Watch() {
    std::unique_lock lock(mutex);
    while (!done) {
      wake.wait_for(lock, std::chrono::milliseconds(50));
      if (!running || stop->load() == 0 || cancel == nullptr) continue;
      const auto now = std::chrono::steady_clock::now();
      if (!stoppedSince) stoppedSince = now;
      if (now - *stoppedSince < std::chrono::milliseconds(500)) continue;
      char reason[256];
      (void)Pq().PQcancel(cancel, reason, sizeof reason);
      running = false;  // once per statement
    }
  }

  PGcancel* cancel;
  const std::atomic<int>* stop;
  std::mutex mutex;
  std::condition_variable wake;
  bool running = false, done = false;
  std::optional<std::chrono::steady_clock::time_point> stoppedSince;
  std::thread thread;
};

namespace {

// A statement with the canceller watching it.
std::optional<Result> Watched(LineDatabase::Canceller* c, void* conn, const char* sql,
                              const std::vector<std::string>& params, std::string* error) {
  if (c != nullptr) c->Begin();
  auto r = Run(conn, sql, params, error);
  if (c != nullptr) c->End();
  return r;
}

std::string CellText(const Result& r, int row, int column) {
  return Pq().PQgetisnull(r.get(), row, column) ? std::string()
                                                : Pq().PQgetvalue(r.get(), row, column);
}

std::optional<SerialFormat> FormatNamed(const std::string& name) {
  for (const SerialFormat f :
       {SerialFormat::Le, SerialFormat::Be, SerialFormat::Ascii, SerialFormat::Bcd}) {
    if (name == SerialFormatName(f)) return f;
  }
  return std::nullopt;
}

}  // namespace

LineDatabase::LineDatabase() = default;

LineDatabase::~LineDatabase() {
  canceller_.reset();
  if (conn_ != nullptr) Pq().PQfinish(Conn(conn_));
}

bool LineDatabase::connect(const std::string& conninfo, std::string* error,
                           const std::atomic<int>* stop) {
  std::lock_guard guard(mutex_);
  if (LoadPq(error) == nullptr) return false;
  PGconn* c = Pq().PQconnectdb(conninfo.c_str());
  if (c == nullptr || Pq().PQstatus(c) != CONNECTION_OK) {
    *error = c != nullptr ? Trimmed(Pq().PQerrorMessage(c)) : "out of memory";
    if (c != nullptr) Pq().PQfinish(c);
    return false;
  }
  conn_ = c;
  if (stop != nullptr) canceller_ = std::make_unique<Canceller>(c, stop);
  // Short transactions, each a statement: a station never holds a lock across a chip. What a
  // station writes commits to the disk before it is taken as written, whatever the server's
  // default (the functions insist on it too).
  return Run(conn_, "SET application_name = 'vantorelle-cli'", {}, error) &&
         Run(conn_, "SET synchronous_commit = on", {}, error);
}

bool LineDatabase::setup(std::string* error) {
  std::lock_guard guard(mutex_);
  if (!Run(conn_, "BEGIN", {}, error)) return false;
  // One setup at a time, also from several stations starting together.
  bool ok = Run(conn_, "SELECT pg_advisory_xact_lock(7251990)", {}, error) &&
            Run(conn_, "CREATE TABLE IF NOT EXISTS vantorelle_schema (version integer NOT NULL)",
                {}, error);
  std::uint64_t version = 0;
  if (ok) {
    auto r = Run(conn_, "SELECT coalesce(max(version), 0) FROM vantorelle_schema", {}, error);
    ok = r.has_value();
    if (ok) version = Number(*r).value_or(0);
  }
  if (ok && version > kSchemaVersion) {
    *error = "the database's schema is of a later version than this program's";
    ok = false;
  }
  for (std::uint64_t step = version; ok && step < kSchemaVersion; ++step) {
    Result r(Pq().PQexec(Conn(conn_), kSchemaSteps[step]));
    ok = r && Pq().PQresultStatus(r.get()) == PGRES_COMMAND_OK;
    if (!ok)
      *error = Trimmed(r ? Pq().PQresultErrorMessage(r.get()) : Pq().PQerrorMessage(Conn(conn_)));
    ok = ok &&
         Run(conn_, "INSERT INTO vantorelle_schema VALUES ($1)", {std::to_string(step + 1)}, error);
  }
  std::string ignored;
  if (!ok) {
    Run(conn_, "ROLLBACK", {}, &ignored);
    return false;
  }
  return Run(conn_, "COMMIT", {}, error).has_value();
}

bool LineDatabase::ready(std::string* error) {
  {
    std::lock_guard guard(mutex_);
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

bool LineDatabase::addStation(const std::string& name, const std::string& role, int sockets,
                              std::string* error) {
  std::lock_guard guard(mutex_);
  auto exists = Run(conn_, "SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = $1", {role}, error);
  if (!exists) return false;
  if (Pq().PQntuples(exists->get()) != 1) {
    *error = "there is no role " + role + ": CREATE ROLE " + role + " LOGIN first";
    return false;
  }
  auto r = Run(conn_,
               "INSERT INTO public.vantorelle_station (name, role, sockets) VALUES ($1, $2, $3) "
               "ON CONFLICT (name) DO UPDATE SET sockets = EXCLUDED.sockets "
               "WHERE vantorelle_station.role = EXCLUDED.role RETURNING 1",
               {name, role, std::to_string(sockets)}, error);
  if (!r) return false;
  if (Pq().PQntuples(r->get()) != 1) {
    *error = "the station " + name + " is another login's";
    return false;
  }
  // The role may call the station's functions; the name goes in as an identifier, quoted.
  auto grant =
      Run(conn_, "SELECT format('GRANT vantorelle_station TO %I', $1::text)", {role}, error);
  return grant && Run(conn_, Pq().PQgetvalue(grant->get(), 0, 0), {}, error);
}

bool LineDatabase::addSeries(const SeriesRule& rule, std::string* error) {
  std::lock_guard guard(mutex_);
  const SerialField& f = *rule.field;
  const std::vector<std::string> params = {rule.name,
                                           std::to_string(rule.first),
                                           std::to_string(rule.last),
                                           std::to_string(rule.step),
                                           std::to_string(f.address),
                                           std::to_string(f.size),
                                           SerialFormatName(f.format)};
  // A series of the earlier schema, with the same step and end, gets its field; any other
  // series of that name stays as it is.
  auto r = Run(conn_,
               "INSERT INTO public.vantorelle_series AS s (name, next_value, first_value, "
               "last_value, step, field_address, field_size, field_format) "
               "VALUES ($1, $2, $2, $3, $4, $5, $6, $7) "
               "ON CONFLICT (name) DO UPDATE SET first_value = EXCLUDED.first_value, "
               "field_address = EXCLUDED.field_address, field_size = EXCLUDED.field_size, "
               "field_format = EXCLUDED.field_format "
               "WHERE s.field_format IS NULL AND s.step = EXCLUDED.step "
               "AND s.last_value = EXCLUDED.last_value RETURNING 1",
               params, error);
  if (!r) return false;
  if (Pq().PQntuples(r->get()) == 1) return true;
  auto same = Run(conn_,
                  "SELECT 1 FROM public.vantorelle_series WHERE name = $1 AND first_value = $2 "
                  "AND last_value = $3 AND step = $4 AND field_address = $5 AND field_size = $6 "
                  "AND field_format = $7",
                  params, error);
  if (!same) return false;
  if (Pq().PQntuples(same->get()) == 1) return true;
  *error = "the series " + rule.name + " exists with another rule (db series list shows it)";
  return false;
}

std::optional<SeriesRule> LineDatabase::series(const std::string& name, std::string* error) {
  std::lock_guard guard(mutex_);
  auto r = Run(conn_,
               "SELECT first_value, step, last_value, next_value, field_address, field_size, "
               "field_format FROM public.vantorelle_series WHERE name = $1",
               {name}, error);
  if (!r) return std::nullopt;
  error->clear();
  if (Pq().PQntuples(r->get()) != 1) return std::nullopt;
  SeriesRule rule;
  rule.name = name;
  rule.first = std::stoull(CellText(*r, 0, 0).empty() ? "0" : CellText(*r, 0, 0));
  rule.step = std::stoull(CellText(*r, 0, 1));
  rule.last = std::stoull(CellText(*r, 0, 2));
  rule.next = std::stoull(CellText(*r, 0, 3));
  if (const auto format = FormatNamed(CellText(*r, 0, 6))) {
    rule.field = SerialField{static_cast<std::uint32_t>(std::stoul(CellText(*r, 0, 4))),
                             static_cast<std::uint32_t>(std::stoul(CellText(*r, 0, 5))), *format};
  }
  return rule;
}

bool LineDatabase::beginRun(const std::string& station, const std::string& host, std::uint64_t pid,
                            int boards, std::string* error) {
  std::lock_guard guard(mutex_);
  return Watched(canceller_.get(), conn_, "SELECT public.vantorelle_begin_run($1, $2, $3, $4)",
                 {station, host, std::to_string(pid), std::to_string(boards)}, error)
      .has_value();
}

std::optional<std::uint64_t> LineDatabase::reserve(const std::string& series,
                                                   const std::string& board, const std::string& job,
                                                   std::string* error) {
  std::lock_guard guard(mutex_);
  auto r = Watched(canceller_.get(), conn_, "SELECT public.vantorelle_reserve($1, $2, $3)",
                   {series, board, job}, error);
  if (!r) return std::nullopt;
  return Number(*r);
}

bool LineDatabase::settle(const std::string& series, std::uint64_t value, const std::string& state,
                          std::string* error) {
  std::lock_guard guard(mutex_);
  return Watched(canceller_.get(), conn_, "SELECT public.vantorelle_settle($1, $2, $3)",
                 {series, std::to_string(value), state}, error)
      .has_value();
}

std::optional<std::uint64_t> LineDatabase::voidLeft(std::string* error) {
  std::lock_guard guard(mutex_);
  auto r = Watched(canceller_.get(), conn_, "SELECT public.vantorelle_void_left()", {}, error);
  if (!r) return std::nullopt;
  return Number(*r);
}

bool LineDatabase::appendLog(const LogEntry& e, std::string* error) {
  std::lock_guard guard(mutex_);
  const std::vector<std::string> params = {e.attempt,
                                           e.time,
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
  return Watched(canceller_.get(), conn_,
                 "SELECT public.vantorelle_append_log($1, $2, $3, $4, $5, $6, $7, $8, $9, "
                 "NULLIF($10, '')::numeric, $11, $12, $13::double precision, $14)",
                 params, error)
      .has_value();
}

namespace {

std::vector<std::string> FilterParams(const LineDatabase::Filter& f) {
  const auto seconds = [](const std::optional<std::int64_t>& t) {
    return t ? std::to_string(*t) : std::string();
  };
  return {f.lot, f.station, f.operatorName, seconds(f.since), seconds(f.until)};
}

}  // namespace

std::optional<std::vector<LogEntry>> LineDatabase::logRows(const Filter& f, std::string* error) {
  std::lock_guard guard(mutex_);
  auto r = Run(conn_,
               "SELECT chip_time, station, lot, result, cause, serial, operator, "
               "extract(epoch FROM logged_at)::bigint FROM public.vantorelle_log "
               "WHERE ($1 = '' OR lot = $1) AND ($2 = '' OR station = $2) "
               "AND ($3 = '' OR operator = $3) "
               "AND ($4 = '' OR logged_at >= to_timestamp($4::double precision)) "
               "AND ($5 = '' OR logged_at <= to_timestamp($5::double precision)) ORDER BY id",
               FilterParams(f), error);
  if (!r) return std::nullopt;
  std::vector<LogEntry> rows;
  for (int i = 0; i < Pq().PQntuples(r->get()); ++i) {
    LogEntry e;
    e.time = Pq().PQgetvalue(r->get(), i, 0);
    e.station = Pq().PQgetvalue(r->get(), i, 1);
    e.lot = Pq().PQgetvalue(r->get(), i, 2);
    e.result = Pq().PQgetvalue(r->get(), i, 3);
    e.cause = Pq().PQgetvalue(r->get(), i, 4);
    if (!Pq().PQgetisnull(r->get(), i, 5)) e.serial = std::stoull(Pq().PQgetvalue(r->get(), i, 5));
    e.operatorName = Pq().PQgetvalue(r->get(), i, 6);
    e.loggedAt = std::stoll(Pq().PQgetvalue(r->get(), i, 7));
    rows.push_back(std::move(e));
  }
  return rows;
}

std::optional<std::vector<std::pair<std::string, std::uint64_t>>> LineDatabase::numberStates(
    const Filter& f, std::string* error) {
  std::lock_guard guard(mutex_);
  auto r = Run(conn_,
               "SELECT a.state, count(*) FROM public.vantorelle_allocation a "
               "WHERE ($1 = '' OR EXISTS (SELECT 1 FROM public.vantorelle_log l WHERE "
               "l.station = a.station AND l.serial = a.value AND l.lot = $1)) "
               "AND ($2 = '' OR a.station = $2) "
               "AND ($3 = '' OR EXISTS (SELECT 1 FROM public.vantorelle_log l WHERE "
               "l.station = a.station AND l.serial = a.value AND l.operator = $3)) "
               "AND ($4 = '' OR a.reserved_at >= to_timestamp($4::double precision)) "
               "AND ($5 = '' OR a.reserved_at <= to_timestamp($5::double precision)) "
               "GROUP BY a.state ORDER BY a.state",
               FilterParams(f), error);
  if (!r) return std::nullopt;
  std::vector<std::pair<std::string, std::uint64_t>> states;
  for (int i = 0; i < Pq().PQntuples(r->get()); ++i)
    states.emplace_back(Pq().PQgetvalue(r->get(), i, 0),
                        std::stoull(Pq().PQgetvalue(r->get(), i, 1)));
  return states;
}

}  // namespace vantorelle::line
