#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "line/pq_library.h"

// The statements of the line's database, as its calls run them: the rooms of LineDatabase
// share these.
namespace vantorelle::line::pq {

PGconn* Conn(void* c);
// A message of libpq's without its line end.
std::string Trimmed(const char* message);

struct ResultDeleter {
  void operator()(PGresult* r) const { Pq().PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Runs a statement with text parameters; the result when it succeeded, else the server's or
// the connection's reason (a limit the line reached as Failure::Kind::LimitReached).
core::Expected<Result> Run(void* conn, const char* sql, const std::vector<std::string>& params);
// What a statement came to, without its rows.
std::optional<core::Failure> Done(const core::Expected<Result>& r);
// The single value of a result, as a number; none for no row or NULL.
std::optional<std::uint64_t> Number(const Result& r);
// A cell's text, empty for NULL.
std::string CellText(const Result& r, int row, int column);

}  // namespace vantorelle::line::pq
