/*
 * Turns a written date or time into seconds since 1970 by reading the text once from left to
 * right. ReportTime keeps one position in the text, which Digits and Take move forward only when
 * they match, so each step starts where the last one stopped. A text that ends without a zone goes
 * to the C library as local time, while one with a zone is computed here with DaysFromCivil and
 * its offset. LoggedTime is the same reading with unsaid parts taken as zero.
 */
#include "line/report_time.h"

#include <cctype>
#include <ctime>

namespace vantorelle::line {
namespace {

// Days from 1970-01-01 to the date, in the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day falls at the year's end. 1970-01-01 becomes year 1969, era 4, yoe 369, doy 306, and the
  // result is 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Reads n digits at text[at]; false when they are not there.
bool Digits(std::string_view text, std::size_t& at, std::size_t n, int* value) {
  if (at + n > text.size()) return false;
  *value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[at + i];
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    *value = *value * 10 + (c - '0');
  }
  at += n;
  return true;
}

bool Take(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

// The month must be 1 to 12, as it indexes the table; ReportTime checks it first.
int DaysIn(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<std::int64_t> ReportTime(std::string_view text, bool endOfDay) {
  std::size_t at = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!Digits(text, at, 4, &year) || !Take(text, at, '-') || !Digits(text, at, 2, &month) ||
      !Take(text, at, '-') || !Digits(text, at, 2, &day))
    return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > DaysIn(year, month)) return std::nullopt;
  // What the text leaves unsaid: the day's first second, or for the end of a span its last.
  if (endOfDay) hour = 23, minute = 59, second = 59;
  if (at < text.size()) {
    // A zone directly after a date is refused here: it needs a time before it.
    if (text[at] != 'T' && text[at] != 't' && text[at] != ' ') return std::nullopt;
    ++at;
    if (!Digits(text, at, 2, &hour) || !Take(text, at, ':') || !Digits(text, at, 2, &minute))
      return std::nullopt;
    // 09:30 ends a span at 09:30:59; seconds that are written replace this.
    second = endOfDay ? 59 : 0;
    if (Take(text, at, ':')) {
      if (!Digits(text, at, 2, &second)) return std::nullopt;
      if (Take(text, at, '.') || Take(text, at, ',')) {
        const std::size_t start = at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
        if (at == start) return std::nullopt;
      }
    }
    if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
  }
  if (second == 60) second = 59;  // a leap second counts as the one before it
  if (at == text.size()) {
    // Local time: the C library knows the zone and its summer time.
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // Negative lets mktime decide whether summer time holds on that date.
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<std::int64_t>(t);
  }
  std::int64_t offset = 0;
  if (text[at] == 'Z' || text[at] == 'z') {
    ++at;
  } else if (text[at] == '+' || text[at] == '-') {
    const int sign = text[at] == '+' ? 1 : -1;
    ++at;
    int oh = 0, om = 0;
    if (!Digits(text, at, 2, &oh)) return std::nullopt;
    if (at < text.size()) {
      // The colon is optional, so the result is ignored; +01, +0100 and +01:00 all give 3600.
      Take(text, at, ':');
      if (!Digits(text, at, 2, &om)) return std::nullopt;
    }
    if (oh > 23 || om > 59) return std::nullopt;
    offset = sign * (oh * 3600 + om * 60);
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  // Local time is ahead of UTC by the offset, so it is subtracted: 09:00:00+0100 counts as
  // 08:00:00 UTC.
  return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
         hour * 3600 + minute * 60 + second - offset;
}

std::optional<std::int64_t> LoggedTime(std::string_view text) {
  return ReportTime(text, false);
}

}  // namespace vantorelle::line
