/*
 * Collects chips from the line's database and from CSV logs into one Tally, then writes it as
 * text, CSV, JSON or an HTML page. RunReport chooses the path: --verify and --serial branch off
 * before a tally exists, and otherwise the filters are read first, then the database, then the
 * logs in argument order. The readers add to the same Tally, so totals span the sources, and the
 * writers that follow only print from it, apart from WritePage, which first adds the state of the
 * chains. A reader that fails ends the run before any report is written. Logs start at o.args[1],
 * so fewer than two arguments means that no log was named.
 */
#include "cli/report.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/board.h"
#include "cli/line_station.h"
#include "cli/report_serial.h"
#include "cli/report_tally.h"
#include "core/format.h"
#include "files/atomic_file.h"
#include "line/crypto.h"
#include "line/csv.h"
#include "line/job_release.h"
#include "line/line_database.h"
#include "line/production_log.h"
#include "line/report_time.h"
#include "line/serial_field.h"
#include "platform/file_owner.h"
#include "platform/file_sync.h"

namespace vantorelle::cli {

using line::CsvField;
using line::CsvReader;
using line::LoggedTime;
using line::ReportTime;
namespace {

// No row the program writes comes near this; a longer one is no production log's.
constexpr std::size_t kMaxRecord = 64 * 1024;

// The rows of the line's database that pass the filters. False, said why, when it cannot be
// read.
bool ReadDatabase(const Filters& f, const std::string& conninfo, Tally& t) {
  line::LineDatabase db;
  // An unset text filter goes to the database as empty text, while the two time bounds stay
  // optional and are handed over as they are.
  const line::LineDatabase::Filter filter{f.lot.value_or(""), f.station.value_or(""),
                                          f.operatorName.value_or(""), f.since, f.until};
  const auto unread = [](const core::Failure& failure) {
    std::cerr << "vantorelle-cli: cannot read the line's database: " << failure.detail << std::endl;
    return false;
  };
  if (const auto failure = db.connect(conninfo)) return unread(*failure);
  // Rows and number states are both fetched with the same filter before the first row is counted,
  // so a failure in either query leaves the tally untouched.
  auto rows = db.logRows(filter);
  if (!rows) return unread(rows.failure());
  auto states = db.numberStates(filter);
  if (!states) return unread(states.failure());
  for (const auto& e : *rows)
    t.Count({e.result, e.cause, e.station, e.operatorName, e.time, e.loggedAt, e.serial, e.job});
  t.numberStates = std::move(*states);
  // This has to follow the counting, which is what fills jobGood with the hashes to look up. A job
  // whose text the database does not have is no failure: it just gets no entry in jobTexts, and
  // QuantitiesLeft then has nothing to list for it.
  for (const auto& [hash, good] : t.jobGood) {
    const auto text = db.jobText(hash);
    if (!text) return unread(text.failure());
    if (*text) t.jobTexts[hash] = **text;
  }
  return true;
}

bool Passes(const Filters& f, const std::string& lot, const Row& r) {
  if (f.lot && lot != *f.lot) return false;
  if (f.station && r.station != *f.station) return false;
  if (f.operatorName && r.operatorName != *f.operatorName) return false;
  // A row whose time cannot be read is outside every time span.
  if ((f.since || f.until) && !r.when) return false;
  if (f.since && *r.when < *f.since) return false;
  if (f.until && *r.when > *f.until) return false;
  return true;
}

// Reads one log into the tally, keeping the rows that pass the filters. False, with the
// reason on standard error, when the file is no production log.
bool ReadLog(const Filters& filters, const std::string& path, Tally& t) {
  // With the error code, a path that does not exist makes the test false instead of throwing, and
  // so ends in the same message as a directory or a pipe.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    std::cerr << "vantorelle-cli: " << path << " is no regular file: no production log"
              << std::endl;
    return false;
  }
  // Merging keeps an entry that is already there, so a job text from the database or an earlier
  // log wins over the same hash here. The texts are taken whatever the filters say: a job whose
  // rows are all filtered out can still be listed, with 0 good chips.
  t.jobTexts.merge(line::ReadKeptJobs(path));
  std::ifstream in(path, std::ios::binary);
  CsvReader reader(in, kMaxRecord);
  std::vector<std::string> header, f;
  if (!in || reader.next(&header) != CsvReader::Next::Record) {
    std::cerr << "vantorelle-cli: cannot read the log " << path << std::endl;
    return false;
  }
  // Columns are found by their header name and not by position, so logs with different sets or
  // orders of columns can be read. With the header "time,serial,result", result becomes 2 and lot
  // becomes -1.
  auto column = [&header](const char* name) {
    const auto it = std::find(header.begin(), header.end(), name);
    return it == header.end() ? -1 : static_cast<int>(it - header.begin());
  };
  const int time = column("time"), result = column("result"), serial = column("serial"),
            cause = column("cause"), station = column("station"), lot = column("lot"),
            operatorName = column("operator"), job = column("job");
  // Only these three columns are required. The others may be missing, and their fields are then
  // read as empty text.
  if (time < 0 || result < 0 || serial < 0) {
    std::cerr << "vantorelle-cli: " << path << " is no production log (no time, result and "
              << "serial columns)" << std::endl;
    return false;
  }
  // Gives empty text both for a column the log does not have (-1) and for a row too short to reach
  // it, so neither case reads past the end of f.
  auto field = [&f](int i) {
    return i >= 0 && static_cast<std::size_t>(i) < f.size() ? f[static_cast<std::size_t>(i)]
                                                            : std::string();
  };
  // Rows ahead of a malformed one have already been counted when this returns false. The tally is
  // then incomplete, and the caller must drop it, as RunReport does.
  for (;;) {
    const CsvReader::Next next = reader.next(&f);
    if (next == CsvReader::Next::End) return true;
    if (next != CsvReader::Next::Record) {
      std::cerr << "vantorelle-cli: " << path << ":" << reader.line() << ": "
                << (next == CsvReader::Next::TooLong
                        ? "a row longer than " + std::to_string(kMaxRecord) +
                              " bytes, which no log holds"
                        : std::string("a quoted field that never closes"))
                << std::endl;
      return false;
    }
    // A blank line arrives as a record with one empty field; it is passed over so that it does not
    // count as a chip.
    if (f.size() == 1 && f[0].empty()) continue;
    // The values are matched to the members of Row by position, and most of them are strings, so
    // two swapped lines would still compile. The time is given twice, once as the logged text and
    // once parsed for the comparison with the bounds.
    const Row r{field(result),
                field(cause),
                field(station),
                field(operatorName),
                field(time),
                LoggedTime(field(time)),
                line::ParseDecimal(field(serial)),
                field(job)};
    if (Passes(filters, field(lot), r)) t.Count(r);
  }
}

// No chips gives 0.0, which avoids a division by zero that would put "nan" into the output.
// Otherwise 3 good of 8 chips gives 37.5.
double YieldPercent(std::size_t good, std::size_t chips) {
  return chips == 0 ? 0.0 : 100.0 * static_cast<double>(good) / static_cast<double>(chips);
}

// The yield is rounded to one decimal as a number, not as text: 2 good of 3 chips is 66.67, times
// 10 and rounded 667, divided again 66.7. The failed count is not stored in a group but derived,
// which needs good never to exceed chips.
Json GroupsJson(const std::map<std::string, Group>& groups) {
  Json list = Json::array();
  for (const auto& [name, g] : groups) {
    list.push_back({{"name", name},
                    {"chips", g.chips},
                    {"good", g.good},
                    {"failed", g.chips - g.good},
                    {"yield", std::round(YieldPercent(g.good, g.chips) * 10) / 10},
                    {"first", g.firstText},
                    {"last", g.lastText}});
  }
  return list;
}

// The keys "numbers" and "quantities" appear only when there is something to put in them. The
// other keys are written even for an empty tally, with causes as an empty object and the lists as
// empty arrays, so a reader of the JSON can rely on them.
void PrintJson(const Tally& t) {
  Json causes = Json::object();
  for (const auto& [name, n] : t.causes) causes[name] = n;
  Json serials = Json::array();
  for (const auto& r : Ranges(t.serials))
    serials.push_back({{"first", r.first}, {"last", r.second}});
  Json j = {{"operation", "report"},
            {"chips", t.rows},
            {"good", t.good},
            {"failed", t.failed},
            {"yield", std::round(YieldPercent(t.good, t.rows) * 10) / 10},
            {"causes", causes},
            {"serial_ranges", serials},
            {"serials_on_two_good_chips", t.Duplicates()},
            {"stations", GroupsJson(t.stations)},
            {"operators", GroupsJson(t.operators)}};
  if (!t.numberStates.empty()) {
    Json states = Json::object();
    for (const auto& [state, n] : t.numberStates) states[state] = n;
    j["numbers"] = states;
  }
  Json quantities = Json::array();
  // More good chips than the job asked for shows as 0 left: a quantity of 100 with 103 made must
  // not come out as a difference below zero. PrintCsv, PrintText and ReportPage apply the same
  // rule.
  for (const auto& q : QuantitiesLeft(t))
    quantities.push_back({{"job", q.name},
                          {"version", q.version},
                          {"hash", q.hash},
                          {"quantity", q.quantity},
                          {"good", q.good},
                          {"left", q.quantity > q.good ? q.quantity - q.good : 0}});
  if (!quantities.empty()) j["quantities"] = std::move(quantities);
  std::cout << JsonText(j) << "\n";
}

// Each line has the three columns of the header, and those without a value or a count leave that
// column empty: "chips,,120" but "yield,97.5,". Names taken from the logs pass through CsvField,
// since a comma or a quote in a station's name would otherwise shift the columns.
void PrintCsv(const Tally& t) {
  std::cout << "what,value,count\nchips,," << t.rows << "\ngood,," << t.good << "\nfailed,,"
            << t.failed << "\nyield," << core::Format("%.1f", YieldPercent(t.good, t.rows))
            << ",\n";
  for (const auto& [name, n] : t.causes)
    std::cout << "cause," << CsvField(name) << "," << n << "\n";
  // Both ends belong to the range, hence the 1 added: 1000-1004 counts 5 numbers. A number that
  // sits on two good chips still counts once here and gets a line of its own below.
  for (const auto& r : Ranges(t.serials))
    std::cout << "serials," << RangeText(r) << "," << (r.second - r.first + 1) << "\n";
  for (const std::uint64_t n : t.Duplicates())
    std::cout << "serial on two good chips," << n << "," << t.serials.at(n) << "\n";
  for (const auto& [name, g] : t.stations)
    std::cout << "station," << CsvField(name) << "," << g.chips << "\n";
  for (const auto& [name, g] : t.operators)
    std::cout << "operator," << CsvField(name) << "," << g.chips << "\n";
  for (const auto& [state, n] : t.numberStates)
    std::cout << "numbers," << state << "," << n << "\n";
  for (const auto& q : QuantitiesLeft(t))
    std::cout << "quantity left," << CsvField(q.name + " " + q.version) << ","
              << (q.quantity > q.good ? q.quantity - q.good : 0) << "\n";
}

void PrintText(const Tally& t) {
  std::cout << "chips: " << t.rows << ", good " << t.good << ", failed " << t.failed
            << core::Format(", yield %.1f %%", YieldPercent(t.good, t.rows)) << "\n";
  for (const auto& [name, n] : t.causes) std::cout << "failed by " << name << ": " << n << "\n";
  std::string list;
  for (const auto& r : Ranges(t.serials)) list += (list.empty() ? "" : ", ") + RangeText(r);
  std::cout << "serial numbers of good chips: " << (list.empty() ? "none" : list) << "\n";
  for (const std::uint64_t n : t.Duplicates())
    std::cout << "warning: serial number " << n << " is on " << t.serials.at(n) << " good chips\n";
  // Stations and operators are printed alike. Rows without a name form a group under the empty
  // name, shown as "(none)", and a group with no first time leaves out its time span.
  const auto groups = [](const char* what, const std::map<std::string, Group>& list) {
    for (const auto& [name, g] : list) {
      std::cout << what << " " << (name.empty() ? "(none)" : name) << ": " << g.chips
                << " chips, good " << g.good << ", failed " << g.chips - g.good
                << core::Format(", yield %.1f %%", YieldPercent(g.good, g.chips));
      if (!g.firstText.empty()) std::cout << ", " << g.firstText << " to " << g.lastText;
      std::cout << "\n";
    }
  };
  groups("station", t.stations);
  groups("operator", t.operators);
  for (const auto& [state, n] : t.numberStates)
    std::cout << "numbers " << state << ": " << n << "\n";
  for (const auto& q : QuantitiesLeft(t))
    std::cout << "quantity of job " << q.name << " version " << q.version << ": " << q.quantity
              << " good chips, " << q.good << " made, "
              << (q.quantity > q.good ? q.quantity - q.good : 0) << " left\n";
}

// The filters of the options; a time that is no RFC 3339 time or date is a usage error.
std::optional<int> ReadFilters(const Options& o, Filters& f) {
  f.lot = o.lot;
  f.station = o.station;
  f.operatorName = o.operatorName;
  // Both bounds run through the same code by way of pointers into the options and the filters.
  // Only --until passes true for endOfDay, so that a bare date as the upper bound can take in that
  // day's chips rather than stop at its start.
  for (const auto& [given, bound, endOfDay, name] :
       {std::tuple{&o.since, &f.since, false, "--since"},
        std::tuple{&o.until, &f.until, true, "--until"}}) {
    if (!*given) continue;
    *bound = ReportTime(**given, endOfDay);
    if (!*bound)
      return UsageError(std::string(name) +
                        " takes a date or an RFC 3339 time (2026-12-16, "
                        "2026-12-16T09:30, 2026-12-16 09:30:00+01:00), not " +
                        **given);
  }
  return std::nullopt;
}

}  // namespace

// report --verify: every chain of every log; a log whose chain breaks names its first row that
// was changed, removed or inserted, and the report fails.
// The stations' public keys that --station-pub gives, by station; or why one is no key.
core::Expected<std::map<std::string, std::string>> StationKeys(const Options& o) {
  std::map<std::string, std::string> keys;
  for (const auto& [station, given] : o.stationPubs) {
    // The key is checked and stored in the form KeyText returns, while the message quotes the
    // option as it was given. The first bad key ends the loop, and VerifyLogs turns the failure
    // into a usage error before it opens a log or the database.
    const std::string key = line::KeyText(given);
    if (!line::IsPublicKey(key))
      return core::Failure{"--station-pub " + station + "=" + given +
                           " is no public key (the .pub file that job keygen wrote)"};
    keys[station] = key;
  }
  return keys;
}

// The checkpoints against the stations' keys, when any are given: a line each; whether they hold.
bool ShowCheckpoints(const std::string& where, const line::ChainCheck& chains,
                     const std::vector<line::Checkpoint>& checkpoints,
                     const std::map<std::string, std::string>& keys) {
  // Without keys there is nothing to hold the checkpoints against, so the verdict rests on the
  // chains alone and no line is printed.
  if (keys.empty()) return true;
  const line::CheckpointCheck c = line::CheckCheckpoints(chains, checkpoints, keys);
  for (const auto& text : c.lines) std::cout << where << ": " << text << "\n";
  return c.holds;
}

// The line's database: its log's chains, read by its owner or an auditor.
bool VerifyDatabase(const std::string& conninfo, const std::map<std::string, std::string>& keys) {
  line::LineDatabase db;
  const auto unread = [](const core::Failure& failure) {
    std::cerr << "vantorelle-cli: cannot read the line's database: " << failure.detail << std::endl;
    return false;
  };
  if (auto failure = db.connect(conninfo)) return unread(*failure);
  // Rows and checkpoints are both read before anything is judged, so a failed query prints no
  // verdict on the chains. A broken chain then returns before the checkpoints are compared.
  const auto rows = db.chainRows();
  if (!rows) return unread(rows.failure());
  const auto stored = db.checkpoints();
  if (!stored) return unread(stored.failure());
  const line::ChainCheck check = line::CheckDatabaseChains(*rows);
  if (check.broken) {
    std::cout << *check.broken << "\n";
    return false;
  }
  // Rows without a chain are taken out of the count and named separately, and they do not make the
  // check fail: 120 rows with 20 unchained print as 100 rows, followed by the 20 earlier ones.
  std::cout << "the line's log: every chain holds (" << check.rows - check.unchained << " rows, "
            << check.stations << (check.stations == 1 ? " station" : " stations") << ")";
  if (check.unchained > 0)
    std::cout << "; " << check.unchained << " earlier rows have no chain (written before version 3"
              << " of the schema)";
  std::cout << "\n";
  return ShowCheckpoints("the line's log", check, *stored, keys);
}

int VerifyLogs(const Options& o) {
  const auto conninfo = DatabaseNamed(o);
  if (o.args.size() < 2 && !conninfo)
    return UsageError("report --verify takes one log or more, or --db");
  if (const auto exit = RefusePassword(o)) return *exit;
  const auto keys = StationKeys(o);
  if (!keys) return UsageError(keys.failure().detail);
  // Without a database the result starts as true and only the logs can clear it. A database that
  // fails does not end the run: the logs are still checked and reported.
  bool holds = !conninfo || VerifyDatabase(*conninfo, *keys);
  for (std::size_t i = 1; i < o.args.size(); ++i) {
    const auto check = line::CheckLogChains(o.args[i]);
    // A log that cannot be checked at all ends the run at once. A missing or broken chain only
    // clears holds, so the logs after it still get their line.
    if (!check) {
      std::cerr << "vantorelle-cli: " << check.failure().detail << std::endl;
      return kExitFailure;
    }
    if (!check->chained) {
      std::cout << o.args[i] << ": no chain: an earlier version started this log\n";
      holds = false;
    } else if (check->broken) {
      std::cout << *check->broken << "\n";
      holds = false;
    } else {
      std::cout << o.args[i] << ": every chain holds (" << check->rows << " rows, "
                << check->stations << (check->stations == 1 ? " station" : " stations") << ")\n";
      const auto checkpoints = line::ReadCheckpoints(o.args[i]);
      if (!checkpoints) {
        std::cout << checkpoints.failure().detail << "\n";
        holds = false;
      } else {
        // ShowCheckpoints has to stand left of the &&. The other way round, an earlier failure
        // would skip the call, and this log's checkpoint lines would never be printed.
        holds = ShowCheckpoints(o.args[i], *check, *checkpoints, *keys) && holds;
      }
    }
  }
  return holds ? kExitOk : kExitFailure;
}

namespace {

// report --html: the chains' state of every log read, then the page, written whole or not at all.
int WritePage(const Options& o, const std::optional<std::string>& conninfo, Tally& t) {
  // A database that cannot be read at this point becomes a line in the page's table of chains and
  // does not stop the report. Here the chains are only shown: a broken one leaves the exit status
  // as it is, unlike with --verify.
  if (conninfo) {
    line::LineDatabase db;
    auto failure = db.connect(*conninfo);
    // A failed connection is turned into a failed result of the row query, so that both failures
    // share the branch below, and chainRows is never called without a connection.
    auto rows = failure ? core::Expected<std::vector<line::LineDatabase::ChainRow>>(*failure)
                        : db.chainRows();
    if (!rows) {
      t.chains.emplace_back("the line's database", "not read: " + rows.failure().detail);
    } else {
      const auto check = line::CheckDatabaseChains(*rows);
      t.chains.emplace_back("the line's database",
                            check.broken ? "broken: " + *check.broken : std::string("holds"));
    }
  }
  for (std::size_t i = 1; i < o.args.size(); ++i) {
    const auto check = line::CheckLogChains(o.args[i]);
    // The order of these tests matters: check may be dereferenced only once it is known to hold a
    // result, and broken is looked at only for a log that has chains.
    t.chains.emplace_back(o.args[i], !check            ? check.failure().detail
                                     : !check->chained ? std::string("none (an earlier form)")
                                     : check->broken   ? "broken: " + *check->broken
                                                       : std::string("holds"));
  }
  const auto report = files::WriteFileAtomically(*o.html, ReportPage(t), platform::CopyOwner,
                                                 platform::DurableWrites());
  if (report.result != files::WriteResult::Ok) {
    std::cerr << "vantorelle-cli: cannot write " << *o.html << ": " << report.reason << std::endl;
    return kExitFailure;
  }
  std::cerr << "vantorelle-cli: wrote " << *o.html << std::endl;
  // The page is written even when a serial number is on two good chips, so the duplicates can be
  // read there while the exit status reports the failure.
  return t.Duplicates().empty() ? kExitOk : kExitFailure;
}

}  // namespace

int RunReport(const Options& o) {
  if (o.verify && o.chipSerial) return UsageError("report takes --verify or --serial, not both");
  if (o.verify) return VerifyLogs(o);
  if (o.chipSerial) return ReportSerial(o);
  const auto conninfo = DatabaseNamed(o);
  if (o.args.size() < 2 && !conninfo)
    return UsageError("report takes one log or more (report LOG...), or --db");
  // This pair is refused even with --html, but either one alone is ignored there, because
  // WritePage returns before the choice of format below.
  if (o.json && o.csv) return UsageError("--json or --csv, not both");
  if (const auto exit = RefusePassword(o)) return *exit;
  Filters filters;
  if (const auto exit = ReadFilters(o, filters)) return *exit;
  Tally t;
  // The database comes before the logs, and each failure returns before any output, so standard
  // output never carries a report on only some of the sources.
  if (conninfo && !ReadDatabase(filters, *conninfo, t)) return kExitFailure;
  for (std::size_t i = 1; i < o.args.size(); ++i) {
    if (!ReadLog(filters, o.args[i], t)) return kExitFailure;
  }
  if (o.html) return WritePage(o, conninfo, t);
  if (o.json) {
    PrintJson(t);
  } else if (o.csv) {
    PrintCsv(t);
  } else {
    PrintText(t);
  }
  // A number on two good chips is what the line promises never happens: the report fails.
  return t.Duplicates().empty() ? kExitOk : kExitFailure;
}

}  // namespace vantorelle::cli
