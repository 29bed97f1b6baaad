/*
 * Builds one production report from CSV logs, the line's database, or both. RunReport checks the
 * options first, then ReadDatabase and ReadLog feed their rows into a single Tally through Count,
 * so chips from different sources add up. Print runs only after every source was read: one that
 * cannot be read ends the run with no report on standard output.
 */
#include "cli/report.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/board.h"
#include "cli/line_station.h"
#include "core/format.h"
#include "line/line_database.h"
#include "line/serial_field.h"

namespace vantorelle::cli {
namespace {

// One row of a CSV line: quoted fields with doubled quotes, as the log writes them.
std::vector<std::string> CsvFields(const std::string& line) {
  // Starting with one empty field, each comma outside quotes adds another, so a,"x, ""y""",b gives
  // three: a, then x, "y", then b.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c != '\r') {
      // A carriage return outside quotes never gets here: getline cuts only the line feed, so a CR
      // LF ending leaves one on the line.
      fields.back() += c;
    }
  }
  return fields;
}

// rows is always good plus failed. A serial number met twice, say in a log and in the database,
// counts as two chips but stands once in serials.
struct Tally {
  std::size_t good = 0, failed = 0, rows = 0;
  std::map<std::string, std::size_t> causes;
  std::set<std::uint64_t> serials;
  // From the line's database: how many numbers are in each state.
  std::vector<std::pair<std::string, std::uint64_t>> numberStates;

  void Count(const std::string& result, const std::string& cause,
             std::optional<std::uint64_t> serial) {
    ++rows;
    if (result == "ok") {
      ++good;
      if (serial) serials.insert(*serial);
    } else {
      ++failed;
      // A failure without a cause is filed under its result text, so the causes add up to failed.
      ++causes[cause.empty() ? result : cause];
    }
  }
};

// The rows of the line's database that pass the filters. False, said why, when it cannot be
// read.
bool ReadDatabase(const Options& o, const std::string& conninfo, Tally& t) {
  line::LineDatabase db;
  std::string error;
  const line::LineDatabase::Filter filter{o.lot.value_or(""), o.station.value_or(""),
                                          o.since.value_or(""), o.until.value_or("")};
  // Each step runs only if the one before succeeded, so no later call can overwrite the error. The
  // tally is touched only once both queries have answered.
  auto rows = db.connect(conninfo, &error) ? db.logRows(filter, &error) : std::nullopt;
  auto states = rows ? db.numberStates(&error) : std::nullopt;
  if (!rows || !states) {
    std::cerr << "vantorelle-cli: cannot read the line's database: " << error << std::endl;
    return false;
  }
  for (const auto& e : *rows) t.Count(e.result, e.cause, e.serial);
  t.numberStates = std::move(*states);
  return true;
}

// "1000-1004, 1007": the numbers as runs of consecutive ones.
std::vector<std::pair<std::uint64_t, std::uint64_t>> Ranges(
    const std::set<std::uint64_t>& numbers) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  for (const std::uint64_t n : numbers) {
    // The set is in ascending order, so a number either extends the last range or opens a new one:
    // 1000, 1001, 1002, 1007 become 1000-1002 and 1007-1007.
    if (!ranges.empty() && ranges.back().second + 1 == n) {
      ranges.back().second = n;
    } else {
      ranges.emplace_back(n, n);
    }
  }
  return ranges;
}

// Reads one log into the tally, keeping the rows that pass the filters. False, with the
// reason on standard error, when the file is no production log.
bool ReadLog(const Options& o, const std::string& path, Tally& t) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line)) {
    std::cerr << "vantorelle-cli: cannot read the log " << path << std::endl;
    return false;
  }
  const auto header = CsvFields(line);
  // Columns are found by their header name, so their order is free; -1 marks a missing one.
  auto column = [&header](const char* name) {
    const auto it = std::find(header.begin(), header.end(), name);
    return it == header.end() ? -1 : static_cast<int>(it - header.begin());
  };
  const int time = column("time"), result = column("result"), serial = column("serial"),
            cause = column("cause"), station = column("station"), lot = column("lot");
  if (time < 0 || result < 0 || serial < 0) {
    std::cerr << "vantorelle-cli: " << path << " is no production log (no time, result and "
              << "serial columns)" << std::endl;
    return false;
  }
  // A missing column or a row cut short reads as empty text. With --lot, a log without a lot
  // column therefore adds no rows, unless the lot asked for is empty.
  auto field = [](const std::vector<std::string>& f, int i) {
    return i >= 0 && static_cast<std::size_t>(i) < f.size() ? f[static_cast<std::size_t>(i)]
                                                            : std::string();
  };
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const auto f = CsvFields(line);
    if (o.lot && field(f, lot) != *o.lot) continue;
    if (o.station && field(f, station) != *o.station) continue;
    const std::string when = field(f, time);
    // Times are compared as text, over no more characters than the option holds. Both bounds are
    // thus inclusive: an --until that is the beginning of a logged time keeps every row starting
    // with it.
    if (o.since && when.compare(0, o.since->size(), *o.since) < 0) continue;
    if (o.until && when.compare(0, o.until->size(), *o.until) > 0) continue;
    t.Count(field(f, result), field(f, cause), line::ParseDecimal(field(f, serial)));
  }
  return true;
}

std::string RangeText(const std::pair<std::uint64_t, std::uint64_t>& r) {
  return r.first == r.second ? std::to_string(r.first)
                             : std::to_string(r.first) + "-" + std::to_string(r.second);
}

void Print(const Options& o, const Tally& t) {
  // With no rows the yield is 0 rather than a division by zero.
  const double yield = t.rows == 0 ? 0.0 : 100.0 * static_cast<double>(t.good) / t.rows;
  const auto ranges = Ranges(t.serials);
  if (o.json) {
    Json causes = Json::object();
    for (const auto& [name, n] : t.causes) causes[name] = n;
    Json serials = Json::array();
    for (const auto& r : ranges) serials.push_back({{"first", r.first}, {"last", r.second}});
    // The yield is a number with one decimal: 2 good of 3 is 66.67, which times 10 rounds to 667
    // and gives 66.7.
    Json j = {{"operation", "report"},
              {"chips", t.rows},
              {"good", t.good},
              {"failed", t.failed},
              {"yield", std::round(yield * 10) / 10},
              {"causes", causes},
              {"serial_ranges", serials}};
    if (!t.numberStates.empty()) {
      Json states = Json::object();
      for (const auto& [state, n] : t.numberStates) states[state] = n;
      j["numbers"] = states;
    }
    std::cout << JsonText(j) << "\n";
  } else if (o.csv) {
    std::cout << "what,value,count\nchips,," << t.rows << "\ngood,," << t.good << "\nfailed,,"
              << t.failed << "\nyield," << core::Format("%.1f", yield) << ",\n";
    for (const auto& [name, n] : t.causes) std::cout << "cause," << name << "," << n << "\n";
    // The count includes both ends: 1000-1004 is 5 numbers.
    for (const auto& r : ranges)
      std::cout << "serials," << RangeText(r) << "," << (r.second - r.first + 1) << "\n";
    for (const auto& [state, n] : t.numberStates)
      std::cout << "numbers," << state << "," << n << "\n";
  } else {
    std::cout << "chips: " << t.rows << ", good " << t.good << ", failed " << t.failed
              << core::Format(", yield %.1f %%", yield) << "\n";
    for (const auto& [name, n] : t.causes) std::cout << "failed by " << name << ": " << n << "\n";
    std::string list;
    for (const auto& r : ranges) list += (list.empty() ? "" : ", ") + RangeText(r);
    std::cout << "serial numbers of good chips: " << (list.empty() ? "none" : list) << "\n";
    for (const auto& [state, n] : t.numberStates)
      std::cout << "numbers " << state << ": " << n << "\n";
  }
}

}  // namespace

int RunReport(const Options& o) {
  const auto conninfo = DatabaseNamed(o);
  // The logs start at args[1], so fewer than two arguments means none was named, which is enough
  // only with a database.
  if (o.args.size() < 2 && !conninfo)
    return UsageError("report takes one log or more (report LOG...), or --db");
  if (o.json && o.csv) return UsageError("--json or --csv, not both");
  if (const auto exit = RefusePassword(o)) return *exit;
  Tally t;
  if (conninfo && !ReadDatabase(o, *conninfo, t)) return kExitFailure;
  for (std::size_t i = 1; i < o.args.size(); ++i) {
    if (!ReadLog(o, o.args[i], t)) return kExitFailure;
  }
  Print(o, t);
  return kExitOk;
}

}  // namespace vantorelle::cli
