/*
 * Runs SQL through the libpq function table and turns each outcome into a value or a Failure. Run
 * does the work and hands back a result that clears itself; Done, Number and CellText then read
 * it. They expect a result from a Run that succeeded.
 */
#include "line/pq_calls.h"

#include <string_view>

#include "line/pq_library.h"

namespace vantorelle::line::pq {

std::string Trimmed(const char* message) {
  std::string text = message != nullptr ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

PGconn* Conn(void* c) {
  return static_cast<PGconn*>(c);
}

core::Expected<Result> Run(void* conn, const char* sql, const std::vector<std::string>& params) {
  if (conn == nullptr) return core::Failure{"not connected"};
  // These pointers borrow the strings in params, which outlive the blocking call below. Parameters
  // therefore travel as text, apart from the SQL.
  std::vector<const char*> values;
  for (const auto& p : params) values.push_back(p.c_str());
  Result r(Pq().PQexecParams(Conn(conn), sql, static_cast<int>(values.size()), nullptr,
                             values.data(), nullptr, nullptr, 0));
  // libpq gives no result at all when, for instance, the command could not be sent; that counts as
  // a fatal error and the connection holds the reason.
  const auto status = r ? Pq().PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return r;
  // The server's own sentence, without its "ERROR:" and the lines of the functions it came
  // through; else what the connection says.
  const char* primary = r ? Pq().PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  std::string error = Trimmed(primary != nullptr ? primary
                              : r                ? Pq().PQresultErrorMessage(r.get())
                                                 : Pq().PQerrorMessage(Conn(conn)));
  if (error.empty()) error = Trimmed(Pq().PQerrorMessage(Conn(conn)));
  // The line's own state for a limit reached (the job's quantity): data, not words.
  const char* state = r ? Pq().PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
  // Only this state becomes LimitReached, which LineRun::take passes on unchanged.
  const bool limit = state != nullptr && std::string_view(state) == "VQ001";
  return core::Failure{error,
                       limit ? core::Failure::Kind::LimitReached : core::Failure::Kind::Fault};
}

std::optional<core::Failure> Done(const core::Expected<Result>& r) {
  if (r) return std::nullopt;
  return r.failure();
}

std::optional<std::uint64_t> Number(const Result& r) {
  // Two rows give none as well, not the first one's value. The cell must hold digits, as in "42",
  // because stoull throws on other text.
  if (Pq().PQntuples(r.get()) != 1 || Pq().PQgetisnull(r.get(), 0, 0)) return std::nullopt;
  return std::stoull(Pq().PQgetvalue(r.get(), 0, 0));
}

std::string CellText(const Result& r, int row, int column) {
  return Pq().PQgetisnull(r.get(), row, column) ? std::string()
                                                : Pq().PQgetvalue(r.get(), row, column);
}

}  // namespace vantorelle::line::pq
