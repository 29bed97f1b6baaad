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
#include "core/format.h"
#include "line/crypto.h"
#include "line/csv.h"
#include "line/job_release.h"
#include "line/line_database.h"
#include "line/production_log.h"
#include "line/report_time.h"
#include "line/serial_field.h"

namespace vantorelle::cli {

using line::CsvField;
using line::CsvReader;
using line::LoggedTime;
using line::ReportTime;
namespace {

// No row the program writes comes near this; a longer one is no production log's.
constexpr std::size_t kMaxRecord = 64 * 1024;

// The chips of one station or one operator.
struct Group {
  std::size_t chips = 0, good = 0;
  std::optional<std::int64_t> first, last;  // seconds since 1970
  std::string firstText, lastText;          // as logged
};

// One row as report counts it, from a CSV log or the database.
struct Row {
  std::string result, cause, station, operatorName, time;
  std::optional<std::int64_t> when;
  std::optional<std::uint64_t> serial;
};

struct Filters {
  std::optional<std::string> lot, station, operatorName;
  std::optional<std::int64_t> since, until;
};

struct Tally {
  std::size_t good = 0, failed = 0, rows = 0;
  std::map<std::string, std::size_t> causes;
  std::map<std::uint64_t, std::size_t> serials;  // a good chip's number, and on how many
  std::map<std::string, Group> stations, operators;
  // From the line's database: how many numbers are in each state.
  std::vector<std::pair<std::string, std::uint64_t>> numberStates;

  void Count(const Row& r) {
    ++rows;
    const bool ok = r.result == "ok";
    if (ok) {
      ++good;
      if (r.serial) ++serials[*r.serial];
    } else {
      ++failed;
      ++causes[r.cause.empty() ? r.result : r.cause];
    }
    for (Group* g : {&stations[r.station], &operators[r.operatorName]}) {
      ++g->chips;
      g->good += ok ? 1 : 0;
      if (r.when && (!g->first || *r.when < *g->first)) g->first = r.when, g->firstText = r.time;
      if (r.when && (!g->last || *r.when >= *g->last)) g->last = r.when, g->lastText = r.time;
    }
  }
  std::vector<std::uint64_t> Duplicates() const {
    std::vector<std::uint64_t> twice;
    for (const auto& [n, count] : serials) {
      if (count > 1) twice.push_back(n);
    }
    return twice;
  }
};

// The rows of the line's database that pass the filters. False, said why, when it cannot be
// read.
bool ReadDatabase(const Filters& f, const std::string& conninfo, Tally& t) {
  line::LineDatabase db;
  const line::LineDatabase::Filter filter{f.lot.value_or(""), f.station.value_or(""),
                                          f.operatorName.value_or(""), f.since, f.until};
  const auto unread = [](const core::Failure& failure) {
    std::cerr << "vantorelle-cli: cannot read the line's database: " << failure.detail << std::endl;
    return false;
  };
  if (const auto failure = db.connect(conninfo)) return unread(*failure);
  auto rows = db.logRows(filter);
  if (!rows) return unread(rows.failure());
  auto states = db.numberStates(filter);
  if (!states) return unread(states.failure());
  for (const auto& e : *rows)
    t.Count({e.result, e.cause, e.station, e.operatorName, e.time, e.loggedAt, e.serial});
  t.numberStates = std::move(*states);
  return true;
}

// "1000-1004, 1007": the numbers as runs of consecutive ones.
std::vector<std::pair<std::uint64_t, std::uint64_t>> Ranges(
    const std::map<std::uint64_t, std::size_t>& numbers) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  for (const auto& [n, count] : numbers) {
    if (!ranges.empty() && ranges.back().second + 1 == n) {
      ranges.back().second = n;
    } else {
      ranges.emplace_back(n, n);
    }
  }
  return ranges;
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
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    std::cerr << "vantorelle-cli: " << path << " is no regular file: no production log"
              << std::endl;
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  CsvReader reader(in, kMaxRecord);
  std::vector<std::string> header, f;
  if (!in || reader.next(&header) != CsvReader::Next::Record) {
    std::cerr << "vantorelle-cli: cannot read the log " << path << std::endl;
    return false;
  }
  auto column = [&header](const char* name) {
    const auto it = std::find(header.begin(), header.end(), name);
    return it == header.end() ? -1 : static_cast<int>(it - header.begin());
  };
  const int time = column("time"), result = column("result"), serial = column("serial"),
            cause = column("cause"), station = column("station"), lot = column("lot"),
            operatorName = column("operator");
  if (time < 0 || result < 0 || serial < 0) {
    std::cerr << "vantorelle-cli: " << path << " is no production log (no time, result and "
              << "serial columns)" << std::endl;
    return false;
  }
  auto field = [&f](int i) {
    return i >= 0 && static_cast<std::size_t>(i) < f.size() ? f[static_cast<std::size_t>(i)]
                                                            : std::string();
  };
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
    if (f.size() == 1 && f[0].empty()) continue;
    const Row r{field(result),
                field(cause),
                field(station),
                field(operatorName),
                field(time),
                LoggedTime(field(time)),
                line::ParseDecimal(field(serial))};
    if (Passes(filters, field(lot), r)) t.Count(r);
  }
}

std::string RangeText(const std::pair<std::uint64_t, std::uint64_t>& r) {
  return r.first == r.second ? std::to_string(r.first)
                             : std::to_string(r.first) + "-" + std::to_string(r.second);
}

double YieldPercent(std::size_t good, std::size_t chips) {
  return chips == 0 ? 0.0 : 100.0 * static_cast<double>(good) / static_cast<double>(chips);
}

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
  std::cout << JsonText(j) << "\n";
}

void PrintCsv(const Tally& t) {
  std::cout << "what,value,count\nchips,," << t.rows << "\ngood,," << t.good << "\nfailed,,"
            << t.failed << "\nyield," << core::Format("%.1f", YieldPercent(t.good, t.rows))
            << ",\n";
  for (const auto& [name, n] : t.causes)
    std::cout << "cause," << CsvField(name) << "," << n << "\n";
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
}

// The filters of the options; a time that is no RFC 3339 time or date is a usage error.
std::optional<int> ReadFilters(const Options& o, Filters& f) {
  f.lot = o.lot;
  f.station = o.station;
  f.operatorName = o.operatorName;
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
  const auto rows = db.chainRows();
  if (!rows) return unread(rows.failure());
  const auto stored = db.checkpoints();
  if (!stored) return unread(stored.failure());
  const line::ChainCheck check = line::CheckDatabaseChains(*rows);
  if (check.broken) {
    std::cout << *check.broken << "\n";
    return false;
  }
  std::cout << "the line's log: every chain holds (" << check.rows - check.unchained << " rows, "
            << check.stations << (check.stations == 1 ? " station" : " stations") << ")";
  if (check.unchained > 0)
    std::cout << "; " << check.unchained << " earlier rows have no chain (written before version 3"
              << " of the schema)";
  std::cout << "\n";
  std::vector<line::Checkpoint> checkpoints;
  for (const auto& c : *stored)
    checkpoints.push_back({c.station, c.rows, c.head, c.time, c.key, c.signature});
  return ShowCheckpoints("the line's log", check, checkpoints, keys);
}

int VerifyLogs(const Options& o) {
  const auto conninfo = DatabaseNamed(o);
  if (o.args.size() < 2 && !conninfo)
    return UsageError("report --verify takes one log or more, or --db");
  if (const auto exit = RefusePassword(o)) return *exit;
  const auto keys = StationKeys(o);
  if (!keys) return UsageError(keys.failure().detail);
  bool holds = !conninfo || VerifyDatabase(*conninfo, *keys);
  for (std::size_t i = 1; i < o.args.size(); ++i) {
    const auto check = line::CheckLogChains(o.args[i]);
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
        holds = ShowCheckpoints(o.args[i], *check, *checkpoints, *keys) && holds;
      }
    }
  }
  return holds ? kExitOk : kExitFailure;
}

int RunReport(const Options& o) {
  if (o.verify && o.chipSerial) return UsageError("report takes --verify or --serial, not both");
  if (o.verify) return VerifyLogs(o);
  if (o.chipSerial) return ReportSerial(o);
  const auto conninfo = DatabaseNamed(o);
  if (o.args.size() < 2 && !conninfo)
    return UsageError("report takes one log or more (report LOG...), or --db");
  if (o.json && o.csv) return UsageError("--json or --csv, not both");
  if (const auto exit = RefusePassword(o)) return *exit;
  Filters filters;
  if (const auto exit = ReadFilters(o, filters)) return *exit;
  Tally t;
  if (conninfo && !ReadDatabase(filters, *conninfo, t)) return kExitFailure;
  for (std::size_t i = 1; i < o.args.size(); ++i) {
    if (!ReadLog(filters, o.args[i], t)) return kExitFailure;
  }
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
