/*
 * Keeps the line's shared state in PostgreSQL: it connects, brings the schema up to date,
 * registers stations, series and job quantities, and sends the stations' calls to functions on the
 * server. Each method of LineDatabase holds mutex_ while it uses the single connection, so boards
 * on several threads take turns. The calls of a station's run go through Watched, which tells the
 * Canceller's thread when a statement starts and ends; the owner's calls use Run directly. connect
 * must succeed before any other call, and ready or setup comes before the calls that need the
 * tables.
 */
#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <thread>
#include <vector>

#include "line/line_database.h"
#include "line/pq_calls.h"
#include "line/pq_library.h"
#include "line/schema_sql.h"

namespace vantorelle::line {
namespace {

using namespace pq;

// Raised by one with each new script. ready accepts just this number, and setup runs scripts until
// the database reaches it.
constexpr int kSchemaVersion = 3;
// The schema's scripts, one per version, run in order by setup.
constexpr const char* kSchemaSteps[] = {kSchema001, kSchema002, kSchema003};
// The script at index n takes the schema from version n to n + 1, so the count and the version
// must agree: with a version of 4 and three scripts, setup would read past the end of the array.
static_assert(std::size(kSchemaSteps) == kSchemaVersion);

}  // namespace

// Cancels the statement that runs when the program is asked to stop: a station that waits on
// a lock the server holds for another would otherwise wait for the lock time-out. A statement
// is cancelled only after it has run half a second past the stop, so that what a stop still
// writes (the number of the chip in the socket, its row) goes through when the server answers.
struct LineDatabase::Canceller {
  // PQgetCancel gives null when it fails. The station then still works, but Watch skips its
  // cancelling.
  Canceller(PGconn* conn, const std::atomic<int>* stop)
      : cancel(Pq().PQgetCancel(conn)), stop(stop), thread([this] { Watch(); }) {}
  // The flag is set under the mutex so that Watch cannot miss it between its test and its wait.
  // The join comes before PQfreeCancel because the thread may be inside PQcancel with that same
  // object.
  ~Canceller() {
    {
      std::lock_guard guard(mutex);
      done = true;
    }
    wake.notify_all();
    thread.join();
    if (cancel != nullptr) Pq().PQfreeCancel(cancel);
  }
  // Forgets when the stop was first seen, so that each statement gets its own half second, also
  // one that starts long after the stop.
  void Begin() {
    std::lock_guard guard(mutex);
    running = true;
    stoppedSince.reset();
  }
  // Watch holds the mutex while it sends a cancel, so End waits for one under way, and none is
  // sent for this statement after End has returned.
  void End() {
    std::lock_guard guard(mutex);
    running = false;
  }
  // Looks every 50 ms and holds the mutex except while it waits. When a stop comes during a
  // statement, the next look notes the time, and the first look at least 500 ms later cancels:
  // some 500 to 600 ms after the stop.
  void Watch() {
    std::unique_lock lock(mutex);
    while (!done) {
      // An early or spurious wake-up does no harm: it is just one more look, and the time is
      // measured by the clock, not by counting looks.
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
  // Not owned: the flag must outlive this object, as the thread reads it while a statement runs.
  const std::atomic<int>* stop;
  std::mutex mutex;
  std::condition_variable wake;
  // These two and stoppedSince are shared by the calling thread and the watcher, and are touched
  // only under the mutex.
  bool running = false, done = false;
  std::optional<std::chrono::steady_clock::time_point> stoppedSince;
  // Declared last so that it starts last: members are built in the order of declaration, and Watch
  // uses all of those above at once.
  std::thread thread;
};

namespace {

// A statement with the canceller watching it.
core::Expected<Result> Watched(LineDatabase::Canceller* c, void* conn, const char* sql,
                               const std::vector<std::string>& params) {
  // c is null when connect was given no stop flag; the statement then runs unwatched. The caller
  // holds mutex_, which matters because the canceller keeps a single running flag for one
  // statement at a time.
  if (c != nullptr) c->Begin();
  auto r = Run(conn, sql, params);
  if (c != nullptr) c->End();
  return r;
}

// The way back from the name that addSeries stores through SerialFormatName. A new format must be
// added to this list too, or series would return its rule without a field.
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
  // The watcher's thread is joined before the connection it watches is closed.
  canceller_.reset();
  if (conn_ != nullptr) Pq().PQfinish(Conn(conn_));
}

std::optional<core::Failure> LineDatabase::connect(const std::string& conninfo,
                                                   const std::atomic<int>* stop) {
  std::lock_guard guard(mutex_);
  // The library is loaded at run time, so this must succeed before the first call through Pq().
  if (const auto loaded = LoadPq(); !loaded) return loaded.failure();
  PGconn* c = Pq().PQconnectdb(conninfo.c_str());
  if (c == nullptr || Pq().PQstatus(c) != CONNECTION_OK) {
    // Copied into a string here because the message belongs to the connection, which PQfinish
    // frees on the next line.
    const std::string why = c != nullptr ? Trimmed(Pq().PQerrorMessage(c)) : "out of memory";
    if (c != nullptr) Pq().PQfinish(c);
    return core::Failure{why};
  }
  // Set only once the connection stands. If a SET below fails, the connection is kept and the
  // destructor closes it.
  conn_ = c;
  if (stop != nullptr) canceller_ = std::make_unique<Canceller>(c, stop);
  // Short transactions, each a statement: a station never holds a lock across a chip. What a
  // station writes commits to the disk before it is taken as written, whatever the server's
  // default (the functions insist on it too).
  if (auto failure = Done(Run(conn_, "SET application_name = 'vantorelle-cli'", {})))
    return failure;
  return Done(Run(conn_, "SET synchronous_commit = on", {}));
}

std::optional<core::Failure> LineDatabase::setup() {
  std::lock_guard guard(mutex_);
  // Everything up to COMMIT is one transaction, scripts and version rows alike, so a failure
  // half-way leaves the schema as it was. The lock is of the transaction's kind and goes with its
  // end.
  if (auto failure = Done(Run(conn_, "BEGIN", {}))) return failure;
  // One setup at a time, also from several stations starting together.
  std::optional<core::Failure> failure =
      Done(Run(conn_, "SELECT pg_advisory_xact_lock(7251990)", {}));
  if (!failure)
    failure = Done(
        Run(conn_, "CREATE TABLE IF NOT EXISTS vantorelle_schema (version integer NOT NULL)", {}));
  std::uint64_t version = 0;
  if (!failure) {
    // Read only after the lock is held: a setup that waited for another sees the version the other
    // one committed and does not run its scripts again. An empty table counts as version 0.
    auto r = Run(conn_, "SELECT coalesce(max(version), 0) FROM vantorelle_schema", {});
    if (r) version = Number(*r).value_or(0);
    failure = Done(r);
  }
  if (!failure && version > kSchemaVersion)
    failure = core::Failure{"the database's schema is of a later version than this program's"};
  // A database at version 1 starts at index 1: kSchema002 runs and 2 is noted, then kSchema003 and
  // 3. One already at 3 runs nothing.
  for (std::uint64_t step = version; !failure && step < kSchemaVersion; ++step) {
    // PQexec takes a text of several statements, which a call with parameters does not. The status
    // is that of the last one run, so a script must end in a command that returns no rows, and it
    // must not commit by itself.
    Result r(Pq().PQexec(Conn(conn_), kSchemaSteps[step]));
    if (!r || Pq().PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
      failure = core::Failure{
          Trimmed(r ? Pq().PQresultErrorMessage(r.get()) : Pq().PQerrorMessage(Conn(conn_)))};
      break;
    }
    failure =
        Done(Run(conn_, "INSERT INTO vantorelle_schema VALUES ($1)", {std::to_string(step + 1)}));
  }
  // The rollback's own result is dropped: the caller needs the first failure, the one that
  // explains the rest.
  if (failure) {
    Run(conn_, "ROLLBACK", {});
    return failure;
  }
  return Done(Run(conn_, "COMMIT", {}));
}

std::optional<core::Failure> LineDatabase::ready() {
  {
    // The inner block ends the lock before setup takes it again; std::mutex is not recursive, so
    // calling setup with it held would hang.
    std::lock_guard guard(mutex_);
    if (auto r = Run(conn_, "SELECT max(version) FROM vantorelle_schema", {})) {
      // Only the exact version will do. An older one goes on to setup to be migrated, and a later
      // one goes there to be refused.
      if (Number(*r) == std::optional<std::uint64_t>(kSchemaVersion)) return std::nullopt;
    }
  }
  const auto failure = setup();
  if (!failure) return std::nullopt;
  return core::Failure{
      "the database has no Vantorelle schema of this version, and this role cannot make it (" +
      failure->detail + "): let its owner run: vantorelle-cli --db URL db setup"};
}

std::optional<core::Failure> LineDatabase::addStation(const std::string& name,
                                                      const std::string& role, int sockets) {
  std::lock_guard guard(mutex_);
  // Looked up first, so that a missing role gives advice the owner can act on and leaves no
  // station row behind.
  auto exists = Run(conn_, "SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = $1", {role});
  if (!exists) return exists.failure();
  if (Pq().PQntuples(exists->get()) != 1)
    return core::Failure{"there is no role " + role + ": CREATE ROLE " + role + " LOGIN first"};
  auto r = Run(conn_,
               "INSERT INTO public.vantorelle_station (name, role, sockets) VALUES ($1, $2, $3) "
               "ON CONFLICT (name) DO UPDATE SET sockets = EXCLUDED.sockets "
               "WHERE vantorelle_station.role = EXCLUDED.role RETURNING 1",
               {name, role, std::to_string(sockets)});
  if (!r) return r.failure();
  // The upsert returns a row when the station is new or has the same role. With station A on role
  // r1, adding A with r1 and 8 sockets updates it; adding A with r2 fails the WHERE, returns
  // nothing and is refused.
  if (Pq().PQntuples(r->get()) != 1)
    return core::Failure{"the station " + name + " is another login's"};
  // The role may call the station's functions; the name goes in as an identifier, quoted.
  auto grant = Run(conn_, "SELECT format('GRANT vantorelle_station TO %I', $1::text)", {role});
  if (!grant) return grant.failure();
  // Runs the GRANT that the server has just composed. The text lives in grant's result, which must
  // stay alive until this call is over.
  return Done(Run(conn_, Pq().PQgetvalue(grant->get(), 0, 0), {}));
}

std::optional<core::Failure> LineDatabase::addSeries(const SeriesRule& rule) {
  std::lock_guard guard(mutex_);
  // The rule must come with its field set: it is read here without a test.
  const SerialField& f = *rule.field;
  // Both statements below number their parameters by this order. The first number also becomes
  // next_value; rule.next is not read.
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
               params);
  if (!r) return r.failure();
  if (Pq().PQntuples(r->get()) == 1) return std::nullopt;
  // No row came back, so the name is taken. An identical rule lands here too, since its
  // field_format is no longer NULL, and this query tells it from a different one. next_value is
  // left out of the comparison, as it moves on while the rule stays the same.
  auto same = Run(conn_,
                  "SELECT 1 FROM public.vantorelle_series WHERE name = $1 AND first_value = $2 "
                  "AND last_value = $3 AND step = $4 AND field_address = $5 AND field_size = $6 "
                  "AND field_format = $7",
                  params);
  if (!same) return same.failure();
  if (Pq().PQntuples(same->get()) == 1) return std::nullopt;
  return core::Failure{"the series " + rule.name +
                       " exists with another rule (db series list shows it)"};
}

core::Expected<std::optional<SeriesRule>> LineDatabase::series(const std::string& name) {
  std::lock_guard guard(mutex_);
  auto r = Run(conn_,
               "SELECT first_value, step, last_value, next_value, field_address, field_size, "
               "field_format FROM public.vantorelle_series WHERE name = $1",
               {name});
  if (!r) return r.failure();
  // No such series is an answer, not a failure: the Expected holds an empty optional.
  if (Pq().PQntuples(r->get()) != 1) return std::optional<SeriesRule>();
  SeriesRule rule;
  rule.name = name;
  // The first value can be empty in a series of the earlier schema. It is read as 0, because
  // std::stoull throws on an empty text.
  rule.first = std::stoull(CellText(*r, 0, 0).empty() ? "0" : CellText(*r, 0, 0));
  rule.step = std::stoull(CellText(*r, 0, 1));
  rule.last = std::stoull(CellText(*r, 0, 2));
  rule.next = std::stoull(CellText(*r, 0, 3));
  // The address and size are parsed only when the format is known, so that a series without a
  // field never hands std::stoul an empty text.
  if (const auto format = FormatNamed(CellText(*r, 0, 6))) {
    rule.field = SerialField{static_cast<std::uint32_t>(std::stoul(CellText(*r, 0, 4))),
                             static_cast<std::uint32_t>(std::stoul(CellText(*r, 0, 5))), *format};
  }
  return std::optional<SeriesRule>(rule);
}

std::optional<core::Failure> LineDatabase::beginRun(const std::string& station,
                                                    const std::string& host, std::uint64_t pid,
                                                    int boards) {
  std::lock_guard guard(mutex_);
  return Done(Watched(canceller_.get(), conn_, "SELECT public.vantorelle_begin_run($1, $2, $3, $4)",
                      {station, host, std::to_string(pid), std::to_string(boards)}));
}

core::Expected<std::uint64_t> LineDatabase::reserve(const std::string& series,
                                                    const std::string& board,
                                                    const std::string& job,
                                                    std::optional<std::uint64_t> quantity) {
  std::lock_guard guard(mutex_);
  // A NULL quantity: the empty text stands for it (nullif), as a statement's texts cannot.
  auto r = Watched(canceller_.get(), conn_,
                   "SELECT public.vantorelle_reserve($1, $2, $3, nullif($4, '')::numeric)",
                   {series, board, job, quantity ? std::to_string(*quantity) : std::string()});
  if (!r) return r.failure();
  // An answer without a number becomes a failure, never a 0 that could pass for a serial number. A
  // quantity of 0 is sent as "0" and stays apart from none, which is sent as the empty text.
  if (const auto n = Number(*r)) return *n;
  return core::Failure{"the server handed out no number"};
}

std::optional<core::Failure> LineDatabase::settle(const std::string& series, std::uint64_t value,
                                                  const std::string& state) {
  std::lock_guard guard(mutex_);
  return Done(Watched(canceller_.get(), conn_, "SELECT public.vantorelle_settle($1, $2, $3)",
                      {series, std::to_string(value), state}));
}

std::optional<core::Failure> LineDatabase::addJobQuantity(const std::string& hash,
                                                          std::uint64_t quantity) {
  std::lock_guard guard(mutex_);
  // The update writes the value already there just so that RETURNING gives a row; DO NOTHING would
  // return none for equal and different quantities alike. After 500, a second 500 returns the
  // hash, while 600 returns nothing and is refused.
  auto r =
      Run(conn_,
          "INSERT INTO public.vantorelle_job_quantity (hash, quantity) VALUES ($1, $2::numeric) "
          "ON CONFLICT (hash) DO UPDATE SET quantity = EXCLUDED.quantity "
          "WHERE vantorelle_job_quantity.quantity = EXCLUDED.quantity RETURNING hash",
          {hash, std::to_string(quantity)});
  if (!r) return r.failure();
  if (Pq().PQntuples(r->get()) == 0)
    return core::Failure{"the job " + hash + " has another quantity on the line already"};
  return std::nullopt;
}

core::Expected<std::vector<std::string>> LineDatabase::jobVersions(const std::string& name) {
  std::lock_guard guard(mutex_);
  auto r = Watched(canceller_.get(), conn_, "SELECT public.vantorelle_job_versions($1)", {name});
  if (!r) return r.failure();
  std::vector<std::string> versions;
  for (int i = 0; i < Pq().PQntuples(r->get()); ++i) versions.push_back(CellText(*r, i, 0));
  return versions;
}

std::optional<core::Failure> LineDatabase::noteJob(const std::string& name,
                                                   const std::string& version,
                                                   const std::string& hash,
                                                   std::optional<std::uint64_t> quantity,
                                                   const std::string& jobText) {
  std::lock_guard guard(mutex_);
  return Done(Watched(
      canceller_.get(), conn_,
      "SELECT public.vantorelle_note_job($1, $2, $3, nullif($4, '')::numeric, $5)",
      {name, version, hash, quantity ? std::to_string(*quantity) : std::string(), jobText}));
}

core::Expected<std::uint64_t> LineDatabase::voidLeft() {
  std::lock_guard guard(mutex_);
  auto r = Watched(canceller_.get(), conn_, "SELECT public.vantorelle_void_left()", {});
  if (!r) return r.failure();
  return Number(*r).value_or(0);
}

std::optional<core::Failure> LineDatabase::appendLog(const LogEntry& e) {
  std::lock_guard guard(mutex_);
  // The order is that of $1 to $15 below. The entry's station is not sent, as the server knows it
  // from the login. An unset serial goes as the empty text and becomes NULL. std::to_string gives
  // the seconds six decimals, 12.5 as "12.500000".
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
                                           e.program,
                                           e.firmware};
  return Done(Watched(canceller_.get(), conn_,
                      "SELECT public.vantorelle_append_log($1, $2, $3, $4, $5, $6, $7, $8, $9, "
                      "NULLIF($10, '')::numeric, $11, $12, $13::double precision, $14, $15)",
                      params));
}

}  // namespace vantorelle::line
