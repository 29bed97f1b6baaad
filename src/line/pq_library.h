#pragma once

#include <libpq-fe.h>

#include <string>

#include "core/failure.h"

namespace vantorelle::line {

// The functions of libpq the line's database uses, looked up in libpq.so.5 when first needed.
#define VANTORELLE_PQ_FUNCTIONS(X) \
  X(PQcancel)                      \
  X(PQclear)                       \
  X(PQconnectdb)                   \
  X(PQconninfoFree)                \
  X(PQconninfoParse)               \
  X(PQerrorMessage)                \
  X(PQexec)                        \
  X(PQexecParams)                  \
  X(PQfinish)                      \
  X(PQfreeCancel)                  \
  X(PQfreemem)                     \
  X(PQgetCancel)                   \
  X(PQgetisnull)                   \
  X(PQgetvalue)                    \
  X(PQnfields)                     \
  X(PQntuples)                     \
  X(PQresultErrorField)            \
  X(PQresultErrorMessage)          \
  X(PQresultStatus)                \
  X(PQstatus)

struct PqFunctions {
#define VANTORELLE_PQ_MEMBER(name) decltype(&::name) name = nullptr;
  VANTORELLE_PQ_FUNCTIONS(VANTORELLE_PQ_MEMBER)
#undef VANTORELLE_PQ_MEMBER
};

// The table, loaded at the first call; null, with why, when libpq cannot be loaded.
core::Expected<const PqFunctions*> LoadPq();
// The table once LoadPq succeeded (a connection exists only then).
const PqFunctions& Pq();

}  // namespace vantorelle::line
