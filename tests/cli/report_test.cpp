// The times report takes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "line/report_time.h"

namespace vantorelle::cli {
namespace {
using line::ReportTime;

// The flag picks which end of the named span is returned: a minute's last second is its start plus
// 59, a day's its start plus 86399.
TEST(ReportTime, DatesAndRfc3339TimesInTheirZoneOrTheLocalOne) {
  // A POSIX rule counts westward, so -1 is one hour ahead of UTC: 09:00 is 08:00 UTC in December,
  // but 07:00 UTC in July under summer time.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);  // no zone files needed
  tzset();
  struct Case {
    const char* text;
    bool end;
    std::int64_t seconds;  // -1: refused
  };
  // The first five rows are one instant in different spellings. Among those refused are a day the
  // month lacks, an hour without minutes and a character left over after the zone.
  const Case cases[] = {
      {"2026-12-16T09:00:00+0100", false, 1797408000},
      {"2026-12-16T08:00:00Z", false, 1797408000},
      {"2026-12-16T10:00:00+02:00", false, 1797408000},
      {"2026-12-16 09:00:00.250+01", false, 1797408000},
      {"2026-12-16T09:00", false, 1797408000},  // local: CET
      {"2026-12-16T09:00", true, 1797408059},   // the minute's last second
      {"2026-12-16", false, 1797375600},        // local midnight
      {"2026-12-16", true, 1797461999},         // the day's last second
      {"2026-07-16T09:00", false, 1784185200},  // local: CEST
      {"2026-12-16 12:45", false, 1797421500},
      {"today", false, -1},
      {"2026-12-32", false, -1},
      {"2026-02-29", false, -1},
      {"2026-12-16T25:00", false, -1},
      {"2026-12-16T09", false, -1},
      {"2026-12-16T09:00+0100x", false, -1},
      {"16.12.2026", false, -1},
      {"", false, -1},
  };
  for (const auto& c : cases) {
    const auto t = ReportTime(c.text, c.end);
    if (c.seconds < 0) {
      EXPECT_FALSE(t) << c.text;
    } else {
      EXPECT_EQ(t, std::optional<std::int64_t>(c.seconds)) << c.text;
    }
  }
}

}  // namespace
}  // namespace vantorelle::cli
