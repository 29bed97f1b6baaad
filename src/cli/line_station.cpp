/*
 * Settles which database a command works on and refuses one whose connection text carries a
 * password, then either registers stations and series for the line's owner or starts the station
 * of a production run. RunDatabaseCommand opens one connection and hands it to AddStation or
 * AddSeries, while StartStation only checks options and fills a StationRun for the station to
 * start with. Where a function returns an optional int, nothing means go on; a value is the exit
 * status, its message already printed, and the caller returns it unchanged.
 */
#include "cli/line_station.h"

#include <cstdlib>
#include <iostream>

#include "cli/job_commands.h"
#include "cli/stop.h"

namespace vantorelle::cli {
namespace {

std::string RuleText(const SerialField& f, std::uint64_t first, std::uint64_t step,
                     std::uint64_t last) {
  return line::SeriesRuleText(f, first, step, last);
}

}  // namespace

std::optional<std::string> DatabaseNamed(const Options& o) {
  if (o.db) return *o.db;
  // A variable that is set but empty still names a database: only an unset one gives nothing, and
  // RunOnBoards starts no station then.
  if (const char* env = std::getenv("VANTORELLE_DB"); env != nullptr) return std::string(env);
  return std::nullopt;
}

// A password on the command line would stand in the process list and the shell's history; in
// VANTORELLE_DB, in the environment every program started from there inherits.
std::optional<int> RefusePassword(const Options& o) {
  const auto conninfo = DatabaseNamed(o);
  if (conninfo && line::HasPassword(*conninfo))
    return UsageError(
        std::string(o.db ? "--db" : "VANTORELLE_DB") +
        " carries a password, which the process list, the environment or the shell's history "
        "would show: put it in ~/.pgpass (or PGPASSFILE), or use a certificate");
  return std::nullopt;
}

namespace {

// db station add NAME ROLE [SOCKETS]
int AddStation(const Options& o, line::LineDatabase& db) {
  // The command words count too: "db station add" fills args 0 to 2, so NAME is args[3], ROLE
  // args[4] and SOCKETS, when given, args[5].
  if (o.args.size() < 5 || o.args.size() > 6)
    return UsageError("db station add takes NAME ROLE [SOCKETS] (its boards; default 1)");
  int sockets = 1;
  if (o.args.size() == 6) {
    const auto n = ParseDecimal(o.args[5]);
    // The range is checked on the parsed number, before the cast to int could cut a large one
    // short.
    if (!n || *n < 1 || *n > 256) return UsageError("SOCKETS is a number, 1..256");
    sockets = static_cast<int>(*n);
  }
  if (const auto failure = db.addStation(o.args[3], o.args[4], sockets)) {
    std::cerr << "vantorelle-cli: " << failure->detail << std::endl;
    return kExitFailure;
  }
  std::cerr << "vantorelle-cli: station " << o.args[3] << " is the login " << o.args[4] << ", with "
            << sockets << " socket" << (sockets == 1 ? "" : "s") << std::endl;
  return kExitOk;
}

// db series add [JOB]: the series of a job, or of --series and the --serial options.
int AddSeries(const Options& given, line::LineDatabase& db) {
  // A copy, because the job's rule is read into the options and the caller's are const.
  Options o = given;
  if (o.args.size() == 4) {
    // The arguments are rewritten as those of a run: "db series add JOB" becomes "run JOB" before
    // ReadJobRule sees them.
    o.args = {"run", o.args[3]};
    if (const auto exit = ReadJobRule(o)) return *exit;
  } else if (o.args.size() != 3) {
    return UsageError("db series add takes [JOB], or --series NAME and --serial ADDR,SIZE[,FMT]");
  }
  if (!o.serial) return UsageError("db series add needs a job with a serial rule, or --serial");
  line::SeriesRule rule;
  // The same default name as in StartStation. The two must stay equal, or a station run without
  // --series would ask for another series than the one registered here.
  rule.name = o.series.value_or("main");
  rule.field = *o.serial;
  rule.first = o.serialStart;
  rule.step = o.serialStep;
  rule.last = line::LargestSerial(*o.serial);
  // Checked before addSeries, so a first number too large for the field never reaches the
  // database.
  if (!SerialFits(rule.first, *o.serial)) return UsageError(DoesNotFitText(rule.first, *o.serial));
  if (const auto failure = db.addSeries(rule)) {
    std::cerr << "vantorelle-cli: " << failure->detail << std::endl;
    return kExitFailure;
  }
  std::cerr << "vantorelle-cli: series " << rule.name << ": "
            << RuleText(*rule.field, rule.first, rule.step, rule.last) << std::endl;
  // The job's quantity, registered by the owner: the line holds every station to it.
  if (o.quantity) {
    // The series is already added by now: a failure here ends with the failure status although the
    // series was reported.
    if (const auto failure = db.addJobQuantity(o.jobHash, *o.quantity)) {
      std::cerr << "vantorelle-cli: " << failure->detail << std::endl;
      return kExitFailure;
    }
    std::cerr << "vantorelle-cli: job " << o.jobHash << ": " << *o.quantity
              << " good chips over the line" << std::endl;
  }
  return kExitOk;
}

}  // namespace

int RunDatabaseCommand(const Options& o) {
  const auto& a = o.args;
  // Only setup has its exact argument count checked here; the other two check theirs after the
  // connection is made.
  const bool setup = a.size() == 2 && a[1] == "setup";
  const bool station = a.size() >= 3 && a[1] == "station" && a[2] == "add";
  const bool series = a.size() >= 3 && a[1] == "series" && a[2] == "add";
  if (!setup && !station && !series)
    return UsageError("db takes setup, station add NAME ROLE [SOCKETS], or series add [JOB]");
  const auto conninfo = DatabaseNamed(o);
  if (!conninfo) return UsageError("db needs --db URL (or VANTORELLE_DB)");
  if (const auto exit = RefusePassword(o)) return *exit;
  line::LineDatabase db;
  auto failure = db.connect(*conninfo);
  // Only setup calls db.setup(); station and series need db.ready() to succeed first. Neither is
  // tried when connecting failed, so the first failure is the one reported.
  if (!failure) failure = setup ? db.setup() : db.ready();
  if (failure) {
    std::cerr << "vantorelle-cli: " << failure->detail << std::endl;
    return kExitFailure;
  }
  if (station) return AddStation(o, db);
  if (series) return AddSeries(o, db);
  std::cerr << "vantorelle-cli: the line's schema is ready (version 3)" << std::endl;
  return kExitOk;
}

std::optional<int> StartStation(const Options& o, const std::string& conninfo, std::size_t boards,
                                line::Station& station) {
  // Every refusal comes before station.start, so a wrong combination of options leaves the station
  // unstarted.
  if (!line::DatabaseAvailable()) return UsageError("--db: this build has no PostgreSQL client");
  if (const auto exit = RefusePassword(o)) return *exit;
  if (!o.station) return UsageError("--db needs --station NAME: a station settles its own numbers");
  if (o.dryRun)
    return UsageError("a dry run takes no numbers from the database: run it without --db");
  if (o.serialFile)
    return UsageError("--serial-file or --db, not both: the series lives in one store");
  line::StationRun run;
  run.station = *o.station;
  run.conninfo = conninfo;
  run.boards = boards;
  run.serial = o.serial;
  run.series = o.series.value_or("main");
  run.first = o.serialStart;
  run.step = o.serialStep;
  run.jobHash = o.jobHash;
  run.quantity = o.quantity;
  run.jobName = o.jobName;
  run.jobVersion = o.jobVersion;
  run.jobText = o.jobText;
  run.stop = &gStopSignal;
  // Holds a failure or a count, so it is read only after the check below. The count covers
  // reserved numbers such as those RunOnAll could not settle anywhere; with 0 nothing is printed.
  const auto voided = station.start(run);
  if (!voided) {
    std::cerr << "vantorelle-cli: " << voided.failure().detail << "; nothing was run" << std::endl;
    return kExitFailure;
  }
  if (*voided > 0)
    std::cerr << "vantorelle-cli: " << *voided << " serial number" << (*voided == 1 ? "" : "s")
              << " that this station left reserved " << (*voided == 1 ? "is" : "are")
              << " void now: a chip may carry them" << std::endl;
  return std::nullopt;
}

}  // namespace vantorelle::cli
