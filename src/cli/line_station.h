#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cli/options.h"
#include "line/station.h"

namespace vantorelle::cli {

// The database a run keeps its serial numbers and its log in: --db, else VANTORELLE_DB; nothing
// for the serial file and the CSV log.
std::optional<std::string> DatabaseNamed(const Options& o);

// A --db that carries a password is refused: the exit status, with the reason said.
std::optional<int> RefusePassword(const Options& o);

// vantorelle-cli --db URL db setup | station add NAME ROLE [SOCKETS] | series add [JOB]: the
// owner's calls: the line's schema, its stations and its series.
int RunDatabaseCommand(const Options& o);

// The run's station: the options' checks, then its start (see line::Station::start); an exit
// status, with the reason said, when it cannot start.
std::optional<int> StartStation(const Options& o, const std::string& conninfo, std::size_t boards,
                                line::Station& station);

}  // namespace vantorelle::cli
