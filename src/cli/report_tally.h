#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantorelle::cli {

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
  std::string job;  // the job's hash; empty for a row of no job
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
  // Each job's good chips (by its hash), and the jobs' texts as the stations kept them.
  std::map<std::string, std::size_t> jobGood;
  std::map<std::string, std::string> jobTexts;
  // Each station's chips by the hour they were logged in ("2027-01-03T09", the station's own
  // time): good ones, and all.
  std::map<std::string, std::map<std::string, std::pair<std::size_t, std::size_t>>> hours;
  // What report --html shows of the logs' chains: where, and what holds.
  std::vector<std::pair<std::string, std::string>> chains;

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
    if (ok && !r.job.empty()) ++jobGood[r.job];
    if (r.time.size() >= 13) {
      auto& hour = hours[r.station][r.time.substr(0, 13)];
      hour.first += ok ? 1 : 0;
      ++hour.second;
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

// A job's quantity as the report shows it: the job, how many good chips it allows, how many the
// logs hold.
struct QuantityLeft {
  std::string name, version, hash;
  std::uint64_t quantity = 0, good = 0;
};
std::vector<QuantityLeft> QuantitiesLeft(const Tally& t);

// "1000-1004": the numbers as runs of consecutive ones.
std::vector<std::pair<std::uint64_t, std::uint64_t>> Ranges(
    const std::map<std::uint64_t, std::size_t>& numbers);
std::string RangeText(const std::pair<std::uint64_t, std::uint64_t>& r);

// The page of report --html: one file, its charts inline SVG, nothing from elsewhere.
std::string ReportPage(const Tally& t);

}  // namespace vantorelle::cli
