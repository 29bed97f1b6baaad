// The line's database as report reads it: the log's rows, the numbers' states, the chains.
#include <string>
#include <utility>
#include <vector>

#include "line/line_database.h"
#include "line/pq_calls.h"
#include "line/pq_library.h"

namespace vantorelle::line {

using namespace pq;

namespace {

// The order is fixed: logRows and numberStates both use $1 to $5 as lot, station, operator, since
// and until. An unset time becomes the empty text, which the queries take as no bound, whereas a
// time of 0 becomes "0" and does count as one.
std::vector<std::string> FilterParams(const LineDatabase::Filter& f) {
  const auto seconds = [](const std::optional<std::int64_t>& t) {
    return t ? std::to_string(*t) : std::string();
  };
  return {f.lot, f.station, f.operatorName, seconds(f.since), seconds(f.until)};
}

}  // namespace

core::Expected<std::vector<LogEntry>> LineDatabase::logRows(const Filter& f) {
  std::lock_guard guard(mutex_);
  // Both time bounds are inclusive. Only nine columns are read, so the other fields of each entry,
  // such as port, chip and attempt, keep their defaults.
  auto r = Run(conn_,
               "SELECT chip_time, station, lot, result, cause, serial, operator, "
               "extract(epoch FROM logged_at)::bigint, job FROM public.vantorelle_log "
               "WHERE ($1 = '' OR lot = $1) AND ($2 = '' OR station = $2) "
               "AND ($3 = '' OR operator = $3) "
               "AND ($4 = '' OR logged_at >= to_timestamp($4::double precision)) "
               "AND ($5 = '' OR logged_at <= to_timestamp($5::double precision)) ORDER BY id",
               FilterParams(f));
  if (!r) return r.failure();
  std::vector<LogEntry> rows;
  for (int i = 0; i < Pq().PQntuples(r->get()); ++i) {
    LogEntry e;
    e.time = Pq().PQgetvalue(r->get(), i, 0);
    e.station = Pq().PQgetvalue(r->get(), i, 1);
    e.lot = Pq().PQgetvalue(r->get(), i, 2);
    e.result = Pq().PQgetvalue(r->get(), i, 3);
    e.cause = Pq().PQgetvalue(r->get(), i, 4);
    // A row may have no serial. The test keeps it unset; the empty text of a NULL would make
    // std::stoull throw.
    if (!Pq().PQgetisnull(r->get(), i, 5)) e.serial = std::stoull(Pq().PQgetvalue(r->get(), i, 5));
    e.operatorName = Pq().PQgetvalue(r->get(), i, 6);
    e.loggedAt = std::stoll(Pq().PQgetvalue(r->get(), i, 7));
    e.job = Pq().PQgetvalue(r->get(), i, 8);
    rows.push_back(std::move(e));
  }
  return rows;
}

core::Expected<std::vector<std::pair<std::string, std::uint64_t>>> LineDatabase::numberStates(
    const Filter& f) {
  std::lock_guard guard(mutex_);
  // Counts numbers, not log rows: with EXISTS, a number that two rows of the lot carry counts
  // once, where a join would count it twice. A number without a log row drops out as soon as a lot
  // or an operator is given. A state that no number is in has no entry in the result.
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
               FilterParams(f));
  if (!r) return r.failure();
  std::vector<std::pair<std::string, std::uint64_t>> states;
  for (int i = 0; i < Pq().PQntuples(r->get()); ++i)
    states.emplace_back(Pq().PQgetvalue(r->get(), i, 0),
                        std::stoull(Pq().PQgetvalue(r->get(), i, 1)));
  return states;
}

core::Expected<std::vector<LineDatabase::ChainRow>> LineDatabase::chainRows() {
  std::lock_guard guard(mutex_);
  // The texts as UTF-8, which the server's lengths count in, whatever the client's locale.
  if (auto failure = Done(Run(conn_, "SET client_encoding = 'UTF8'", {}))) return *failure;
  // The columns' order and text forms are part of what the chain hashes, so changing either
  // changes the text of rows already chained. Times are whole microseconds and seconds have six
  // decimals, which leaves no room for another rendering of the same value.
  auto r = Run(conn_,
               "SELECT id::text, attempt, "
               "floor(extract(epoch FROM logged_at) * 1000000)::bigint::text, chip_time, station, "
               "operator, lot, job, port, chip, signature, image_checksum, serial::text, result, "
               "cause, seconds::numeric(20, 6)::text, program, firmware, chain "
               "FROM public.vantorelle_log ORDER BY id",
               {});
  if (!r) return r.failure();
  std::vector<ChainRow> rows;
  const int columns = Pq().PQnfields(r->get());
  for (int i = 0; i < Pq().PQntuples(r->get()); ++i) {
    ChainRow row;
    row.id = CellText(*r, i, 0);
    row.station = CellText(*r, i, 4);
    // With id 7 and attempt "a1" the text begins "1:7,2:a1,". The length in front lets a value
    // hold commas or colons without being mistaken for two fields, and it keeps an empty value,
    // "0:", apart from a NULL, "-".
    for (int c = 0; c < columns; ++c) {
      if (c > 0) row.text += ',';
      if (Pq().PQgetisnull(r->get(), i, c)) {
        row.text += '-';
        continue;
      }
      const std::string value = CellText(*r, i, c);
      row.text += std::to_string(value.size()) + ':' + value;
    }
    // The chain is found as the last column, so a new column has to go before it in the query. It
    // is part of the text as well.
    if (!Pq().PQgetisnull(r->get(), i, columns - 1)) row.chain = CellText(*r, i, columns - 1);
    rows.push_back(std::move(row));
  }
  return rows;
}

core::Expected<std::optional<std::string>> LineDatabase::jobText(const std::string& hash) {
  std::lock_guard guard(mutex_);
  auto r =
      Run(conn_, "SELECT job_text FROM public.vantorelle_job_run WHERE hash = $1 LIMIT 1", {hash});
  if (!r) return r.failure();
  // None means that no run noted this hash; a text that was noted but is empty comes back as an
  // empty string.
  if (Pq().PQntuples(r->get()) == 0) return std::optional<std::string>();
  return std::optional<std::string>(CellText(*r, 0, 0));
}

core::Expected<std::vector<std::pair<std::string, LogEntry>>> LineDatabase::rowsOfSerial(
    std::uint64_t serial) {
  std::lock_guard guard(mutex_);
  auto r = Run(conn_,
               "SELECT id::text, chip_time, station, operator, lot, job, port, chip, signature, "
               "image_checksum, result, cause, seconds, program, coalesce(firmware, ''), "
               "extract(epoch FROM logged_at)::bigint FROM public.vantorelle_log "
               "WHERE serial = $1::numeric ORDER BY id",
               {std::to_string(serial)});
  if (!r) return r.failure();
  std::vector<std::pair<std::string, LogEntry>> rows;
  for (int i = 0; i < Pq().PQntuples(r->get()); ++i) {
    LogEntry e;
    // The targets stand in the order of the query's columns 1 to 11, column 0 being the id. A
    // column added or moved in the SELECT needs the same change here and in the numbers used
    // below.
    std::string* texts[] = {&e.time, &e.station,   &e.operatorName,  &e.lot,    &e.job,  &e.port,
                            &e.chip, &e.signature, &e.imageChecksum, &e.result, &e.cause};
    for (int c = 0; c < 11; ++c) *texts[c] = CellText(*r, i, c + 1);
    e.seconds = std::stod(CellText(*r, i, 12));
    e.program = CellText(*r, i, 13);
    e.firmware = CellText(*r, i, 14);
    e.loggedAt = std::stoll(CellText(*r, i, 15));
    // Taken from the argument, since the query selects by it and does not return it.
    e.serial = serial;
    rows.emplace_back(CellText(*r, i, 0), std::move(e));
  }
  return rows;
}

core::Expected<std::pair<std::uint64_t, std::string>> LineDatabase::chainHead() {
  std::lock_guard guard(mutex_);
  auto r =
      Run(conn_, "SELECT p_rows, coalesce(p_head, '') FROM public.vantorelle_chain_head()", {});
  if (!r) return r.failure();
  // One row is expected also from a station whose chain has no head yet: its NULL head arrives as
  // the empty text.
  if (Pq().PQntuples(r->get()) != 1) return core::Failure{"the server gave no chain head"};
  return std::pair<std::uint64_t, std::string>{std::stoull(CellText(*r, 0, 0)), CellText(*r, 0, 1)};
}

std::optional<core::Failure> LineDatabase::addCheckpoint(std::uint64_t rows,
                                                         const std::string& head,
                                                         const std::string& time,
                                                         const std::string& key,
                                                         const std::string& signature) {
  std::lock_guard guard(mutex_);
  return Done(Run(conn_, "SELECT public.vantorelle_add_checkpoint($1::bigint, $2, $3, $4, $5)",
                  {std::to_string(rows), head, time, key, signature}));
}

core::Expected<std::vector<Checkpoint>> LineDatabase::checkpoints() {
  std::lock_guard guard(mutex_);
  auto r = Run(conn_,
               "SELECT station, rows, head, made_at, key, signature "
               "FROM public.vantorelle_checkpoint ORDER BY id",
               {});
  if (!r) return r.failure();
  std::vector<Checkpoint> out;
  // Filled by position, so the SELECT must keep the order of Checkpoint's members. Most of them
  // are strings, and two exchanged would still compile.
  for (int i = 0; i < Pq().PQntuples(r->get()); ++i)
    out.push_back({CellText(*r, i, 0), std::stoull(CellText(*r, i, 1)), CellText(*r, i, 2),
                   CellText(*r, i, 3), CellText(*r, i, 4), CellText(*r, i, 5)});
  return out;
}

}  // namespace vantorelle::line
