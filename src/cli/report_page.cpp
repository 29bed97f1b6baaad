/*
 * Builds the HTML report page as one string from a filled Tally, and holds the helpers for serial
 * ranges and open quantities that the other report formats share. ReportPage puts the sections
 * together from top to bottom, with two charts drawn as SVG text and tables made by Table. The
 * charts work in whole pixels from fixed margins, and since SVG counts y downwards, a height is
 * subtracted from the baseline at top + height. Nothing here changes the Tally, so its chains must
 * be filled in before ReportPage is called.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "cli/report_tally.h"
#include "core/format.h"
#include "line/job.h"

namespace vantorelle::cli {

// "1000-1004, 1007": the numbers as runs of consecutive ones.
std::vector<std::pair<std::uint64_t, std::uint64_t>> Ranges(
    const std::map<std::uint64_t, std::size_t>& numbers) {
  // One pass is enough because the map yields its numbers in ascending order: 1000, 1001, 1002 and
  // 1007 become 1000 to 1002 and 1007 to 1007. The counts are ignored, so a number on two good
  // chips appears once. At the largest 64-bit number the added 1 wraps to 0, which can do no harm,
  // as 0 can only come first.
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

std::string RangeText(const std::pair<std::uint64_t, std::uint64_t>& r) {
  return r.first == r.second ? std::to_string(r.first)
                             : std::to_string(r.first) + "-" + std::to_string(r.second);
}

// The list follows the job texts and not the counts: a job with no good chip yet is listed with 0,
// while chips whose job has no text here add nothing.
std::vector<QuantityLeft> QuantitiesLeft(const Tally& t) {
  std::vector<QuantityLeft> out;
  for (const auto& [hash, text] : t.jobTexts) {
    const auto read = line::ParseJob(text, "job " + hash);
    const auto* job = std::get_if<line::Job>(&read);
    // Passed over are texts that do not parse, jobs without a quantity, and texts whose own hash
    // differs from the one they were kept under. The last test matters because good chips are
    // looked up by that hash, and a quantity must not be set against another job's chips.
    if (job == nullptr || !job->quantity || job->hash != hash) continue;
    const auto good = t.jobGood.find(hash);
    out.push_back({job->name, job->version, hash, *job->quantity,
                   good == t.jobGood.end() ? 0 : good->second});
  }
  return out;
}

namespace {

// Text from the logs (station names, causes, lots) as HTML text: never markup.
std::string Escaped(const std::string& text) {
  // Both quote characters are replaced too, so the result also fits inside an attribute. Reading
  // the input once, character by character, keeps the ampersands added here from being escaped
  // again; a text that is already escaped would be changed a second time.
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

constexpr const char* kStationColours[] = {"#1e6fb8", "#e07b00", "#2e9e44",
                                           "#7b1fa2", "#00838f", "#8d6e63"};
constexpr const char* kFailureColour = "#c62828";

// A count as Format's %llu takes it, on every system.
unsigned long long Ull(std::size_t n) {
  return static_cast<unsigned long long>(n);
}

double Percent(std::size_t part, std::size_t whole) {
  return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

// Bars of each station's yield per hour: the hours along, a bar per station in each.
std::string HourlyChart(const Tally& t) {
  // The hours of all stations are gathered first, and the numbering follows only when the set is
  // complete, in the sorted order of the map. That gives every station the same column for the
  // same hour, and an hour in which a station made nothing stays a gap.
  std::map<std::string, int> hours;
  for (const auto& [station, byHour] : t.hours) {
    for (const auto& [hour, counts] : byHour) hours[hour] = 0;
  }
  if (hours.empty()) return "<p>No chips.</p>\n";
  int index = 0;
  for (auto& [hour, i] : hours) i = index++;
  const int stations = static_cast<int>(t.hours.size());
  const int bar = 30, gap = 18, left = 48, top = 16, height = 200;
  // Each hour takes one bar per station and a gap: two stations give 2 * 30 + 18 = 78 pixels.
  const int groupWidth = stations * bar + gap;
  // Wide enough for the hours and for the legend's row of stations.
  const int width =
      std::max(left + static_cast<int>(hours.size()) * groupWidth + 16, left + stations * 140 + 16);
  std::string svg = core::Format(
      "<svg class=\"chart\" id=\"hourly\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
      "role=\"img\" aria-label=\"yield per station per hour\">\n",
      width, height + 70, width, height + 70);
  for (int p = 0; p <= 100; p += 25) {
    // With the top at 16 and a height of 200, the line for 0 % lies at 216, for 25 % at 166 and
    // for 100 % at 16.
    const int y = top + height - p * height / 100;
    svg += core::Format(
        "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#dddddd\"/><text x=\"%d\" "
        "y=\"%d\" font-size=\"11\" text-anchor=\"end\">%d %%</text>\n",
        left, y, width - 8, y, left - 6, y + 4, p);
  }
  // This index sets the colour, the place within each hour and the legend's slot, so it must
  // advance exactly once per station. Colours start over when there are more stations than entries
  // in the table.
  int s = 0;
  for (const auto& [station, byHour] : t.hours) {
    const char* colour = kStationColours[s % std::size(kStationColours)];
    for (const auto& [hour, counts] : byHour) {
      const double yield = Percent(counts.first, counts.second);
      // Adding 0.5 before the cut to int rounds to the nearest pixel: 2 good of 3 is 66.67 %, or
      // 133.3 pixels, drawn as 133. At 0 % the bar has no height, and only its label, such as 0/5,
      // shows that chips were made.
      const int h = static_cast<int>(yield * height / 100.0 + 0.5);
      // The second of two stations in the third hour starts at 48 + 2 * 78 + 9 + 30 = 243; half
      // the gap goes before the hour's first bar.
      const int x = left + hours[hour] * groupWidth + gap / 2 + s * bar;
      svg += core::Format(
          "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\"><title>%s, %s: %llu of "
          "%llu good</title></rect><text x=\"%d\" y=\"%d\" font-size=\"9\" "
          "text-anchor=\"middle\">%llu/%llu</text>\n",
          x, top + height - h, bar - 4, h, colour, Escaped(station).c_str(), Escaped(hour).c_str(),
          Ull(counts.first), Ull(counts.second), x + (bar - 4) / 2, top + height - h - 3,
          Ull(counts.first), Ull(counts.second));
    }
    svg += core::Format(
        "<rect x=\"%d\" y=\"%d\" width=\"10\" height=\"10\" fill=\"%s\"/><text x=\"%d\" y=\"%d\" "
        "font-size=\"12\">%s</text>\n",
        left + s * 140, top + height + 44, colour, left + s * 140 + 14, top + height + 53,
        Escaped(station.empty() ? "(no station)" : station).c_str());
    ++s;
  }
  for (const auto& [hour, i] : hours) {
    // An hour such as 2026-12-16T09 is shortened to 12-16 09 by dropping the year and the
    // separator, and the format adds the minutes. A text of 11 characters or fewer is shown whole,
    // since the cuts would not fit it.
    svg += core::Format(
        "<text x=\"%d\" y=\"%d\" font-size=\"11\" text-anchor=\"middle\">%s:00</text>\n",
        left + i * groupWidth + groupWidth / 2, top + height + 16,
        Escaped(hour.size() > 11 ? hour.substr(5, 5) + " " + hour.substr(11) : hour).c_str());
  }
  return svg + "</svg>\n";
}

// The failures by cause, most first, with the share they add up to.
std::string ParetoChart(const Tally& t) {
  // Leaving early here is needed: below, the first cause is read and its count is a divisor.
  if (t.causes.empty()) return "<p>No chip failed.</p>\n";
  std::vector<std::pair<std::string, std::size_t>> causes(t.causes.begin(), t.causes.end());
  // Being stable, the sort leaves causes with equal counts in the order they had in the tally, so
  // the same data draws the same chart.
  std::stable_sort(causes.begin(), causes.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  const std::size_t most = causes.front().second;
  const int bar = 100, left = 48, top = 16, height = 200;
  const int width = left + static_cast<int>(causes.size()) * bar + 56;
  std::string svg = core::Format(
      "<svg class=\"chart\" id=\"pareto\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
      "role=\"img\" aria-label=\"failures by cause\">\n",
      width, height + 60, width, height + 60);
  svg += core::Format("<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#999999\"/>\n", left,
                      top + height, width - 48, top + height);
  std::string line;
  std::size_t sum = 0;
  for (std::size_t i = 0; i < causes.size(); ++i) {
    const auto& [cause, n] = causes[i];
    // Bars are scaled to the most frequent cause, which fills the full height: with 8 as the most,
    // a cause with 2 failures gets 50 of 200 pixels. The line over the bars has another scale, the
    // share of all failed chips.
    const int h = static_cast<int>(static_cast<double>(n) * height / static_cast<double>(most));
    const int x = left + static_cast<int>(i) * bar + 8;
    svg += core::Format(
        "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\"><title>%s: %llu</title>"
        "</rect><text x=\"%d\" y=\"%d\" font-size=\"12\" text-anchor=\"middle\">%llu</text>"
        "<text x=\"%d\" y=\"%d\" font-size=\"11\" text-anchor=\"middle\">%s</text>\n",
        x, top + height - h, bar - 16, h, kFailureColour, Escaped(cause).c_str(), Ull(n),
        x + (bar - 16) / 2, top + height - h - 4, Ull(n), x + (bar - 16) / 2, top + height + 14,
        Escaped(cause).c_str());
    // The sum grows before the point is placed, so each point includes its own bar. For 6, 3 and 1
    // of 10 failures the line passes through 60, 90 and 100 %, at y 96, 36 and 16. It ends at 100
    // % only if the causes add up to t.failed.
    sum += n;
    line += core::Format("%s%d,%d", line.empty() ? "" : " ", x + (bar - 16) / 2,
                         top + height - static_cast<int>(Percent(sum, t.failed) * height / 100));
  }
  svg +=
      "<polyline points=\"" + line + "\" fill=\"none\" stroke=\"#202020\" stroke-width=\"2\"/>\n";
  svg +=
      core::Format("<text x=\"%d\" y=\"%d\" font-size=\"11\">100 %%</text>\n", width - 44, top + 4);
  return svg + "</svg>\n";
}

// Headings and cells are escaped here, so callers must pass plain text, and markup in a cell would
// show up as text. Nothing compares a row's length with the heading's, so keeping the columns in
// step is up to the caller.
std::string Table(const std::vector<std::string>& head,
                  const std::vector<std::vector<std::string>>& rows) {
  std::string html = "<table><tr>";
  for (const auto& h : head) html += "<th>" + Escaped(h) + "</th>";
  html += "</tr>\n";
  for (const auto& row : rows) {
    html += "<tr>";
    for (const auto& cell : row) html += "<td>" + Escaped(cell) + "</td>";
    html += "</tr>\n";
  }
  return html + "</table>\n";
}

}  // namespace

std::string ReportPage(const Tally& t) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      // Nothing from elsewhere, and no script runs: the page is the report alone.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
      "'unsafe-inline'\">\n<title>Production report</title>\n<style>\n"
      "body { font-family: sans-serif; margin: 24px; color: #202020; }\n"
      "h1 { font-size: 22px; } h2 { font-size: 17px; margin-top: 28px; }\n"
      ".figures { display: flex; gap: 12px; }\n"
      ".figure { border: 1px solid #cccccc; border-radius: 4px; padding: 8px 16px; }\n"
      ".figure b { display: block; font-size: 22px; }\n"
      "table { border-collapse: collapse; } td, th { border: 1px solid #cccccc; padding: 3px "
      "10px; text-align: left; }\n.bad { color: #c62828; font-weight: bold; }\n"
      "</style></head>\n<body>\n<h1>Production report</h1>\n<div class=\"figures\">\n";
  const std::pair<const char*, std::string> figures[] = {
      {"chips", std::to_string(t.rows)},
      {"good", std::to_string(t.good)},
      {"failed", std::to_string(t.failed)},
      {"yield", core::Format("%.1f %%", Percent(t.good, t.rows))}};
  // The values go in without escaping, which works because they are numbers formatted just above;
  // text from a log would need Escaped here.
  for (const auto& [name, value] : figures)
    html += std::string("<div class=\"figure\">") + name + "<b>" + value + "</b></div>\n";
  html += "</div>\n<h2>Yield per station per hour</h2>\n" + HourlyChart(t);
  html += "<h2>Failures by cause</h2>\n" + ParetoChart(t);
  html += "<h2>Serial numbers of good chips</h2>\n";
  std::vector<std::vector<std::string>> ranges;
  for (const auto& r : Ranges(t.serials))
    ranges.push_back({RangeText(r), std::to_string(r.second - r.first + 1)});
  // An empty list is replaced by a sentence, so no table with only a heading appears. The chains
  // and the quantities below are handled the same way.
  html += ranges.empty() ? "<p>None.</p>\n" : Table({"numbers", "chips"}, ranges);
  for (const auto n : t.Duplicates())
    html += "<p class=\"bad\">Serial number " + std::to_string(n) + " is on " +
            std::to_string(t.serials.at(n)) + " good chips.</p>\n";
  html += "<h2>The chains</h2>\n";
  std::vector<std::vector<std::string>> chains;
  for (const auto& [where, state] : t.chains) chains.push_back({where, state});
  html += chains.empty() ? "<p>Not checked.</p>\n" : Table({"log", "chain"}, chains);
  html += "<h2>Quantities</h2>\n";
  std::vector<std::vector<std::string>> quantities;
  for (const auto& q : QuantitiesLeft(t))
    quantities.push_back({q.name, q.version, std::to_string(q.quantity), std::to_string(q.good),
                          std::to_string(q.quantity > q.good ? q.quantity - q.good : 0)});
  html += quantities.empty() ? "<p>No job of these logs has a quantity.</p>\n"
                             : Table({"job", "version", "quantity", "good", "left"}, quantities);
  return html + "</body></html>\n";
}

}  // namespace vantorelle::cli
