// A production run's line work without boards: which number each chip gets and keeps, what the
// serial file holds after the run, and the records every chip leaves.
#include "line/line_run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vantorelle::line {
namespace {

// A chip's fate: good, failed before its writing reached the field at 0x7F0, or failed after.
enum class Fate { Good, FailedBefore, FailedInField };

TEST(LineRun, EveryNumberGoesIntoOneGoodChipAtMost) {
  struct Case {
    const char* name;
    std::vector<Fate> chips;
    std::vector<std::uint64_t> numbers;  // what each chip was given
    std::vector<bool> kept;              // whether it carries the number after settling
    const char* fileAtEnd;
    std::vector<std::uint64_t> unused, voided;
  };
  using enum Fate;
  const Case cases[] = {
      {"all good", {Good, Good, Good}, {1000, 1001, 1002}, {true, true, true}, "1003", {}, {}},
      {"a failure before the field gives its number to the next chip",
       {Good, FailedBefore, Good},
       {1000, 1001, 1001},
       {true, false, true},
       "1002",
       {},
       {}},
      {"a failure in the field makes its number void",
       {Good, FailedInField, Good},
       {1000, 1001, 1002},
       {true, true, true},
       "1003",
       {},
       {1001}},
      {"a failure at the end gives its number back to the file",
       {Good, FailedBefore},
       {1000, 1001},
       {true, false},
       "1001",
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempDir dir;
    LineRunSetup setup;
    setup.serial = ParseSerialField("0x7F0,4");
    setup.serialFile = dir.file("next.txt");
    setup.first = 1000;
    setup.logPath = dir.file("line.csv");
    LineRun run;
    ASSERT_FALSE(run.open(setup));
    for (std::size_t i = 0; i < c.chips.size(); ++i) {
      const auto number = run.take("board");
      ASSERT_TRUE(number) << number.failure().detail;
      EXPECT_EQ(*number, c.numbers[i]) << "chip " << i;
      const std::uint32_t writtenEnd = c.chips[i] == FailedBefore ? 0x100 : 0x800;
      const NumberSettled s = run.settle(*number, c.chips[i] == Good, writtenEnd);
      EXPECT_EQ(s.settled, Settled::Recorded);
      EXPECT_EQ(s.keptOnChip, c.kept[i]) << "chip " << i;
      LogEntry row;
      row.serial = s.keptOnChip ? std::optional(*number) : std::nullopt;
      row.result = c.chips[i] == Good ? "ok" : "failed";
      EXPECT_TRUE(run.record(row).ok());
    }
    const RunFinished f = run.finish();
    EXPECT_FALSE(f.serialFile);
    EXPECT_EQ(test::Slurp(dir.file("next.txt")).substr(0, 4), c.fileAtEnd);
    EXPECT_EQ(f.unused, c.unused);
    EXPECT_EQ(f.voided, c.voided);
    // One row per chip below the header.
    const std::string log = test::Slurp(dir.file("line.csv"));
    EXPECT_EQ(static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n')),
              c.chips.size() + 1);
  }
}

TEST(LineRun, ARunWhoseNumbersRunOutStops) {
  const test::TempDir dir;
  LineRunSetup setup;
  setup.serial = ParseSerialField("0x10,1");  // 1..254: 255 is erased flash
  setup.serialFile = dir.file("next.txt");
  setup.first = 254;
  LineRun run;
  ASSERT_FALSE(run.open(setup));
  const auto last = run.take("board");
  ASSERT_TRUE(last);
  EXPECT_EQ(*last, 254u);
  run.settle(*last, true, 0x20);
  const auto past = run.take("board");
  ASSERT_FALSE(past);
  EXPECT_NE(past.failure().detail.find("any more"), std::string::npos) << past.failure().detail;
  EXPECT_FALSE(run.finish().serialFile);

  // A first number that does not fit refuses the run before anything is written.
  setup.first = 255;
  setup.serialFile = dir.file("other.txt");
  LineRun refused;
  EXPECT_TRUE(refused.open(setup));
}

TEST(LineRun, ADryRunTakesNoNumberAndWritesNoRecord) {
  const test::TempDir dir;
  LineRunSetup setup;
  setup.serial = ParseSerialField("0x7F0,4");
  setup.serialFile = dir.file("next.txt");
  setup.first = 1000;
  setup.dryRun = true;
  setup.logPath = dir.file("line.csv");
  LineRun run;
  ASSERT_FALSE(run.open(setup));
  EXPECT_EQ(run.peek(), 1000u);
  EXPECT_TRUE(run.record(LogEntry{}).ok());
  run.finish();
  EXPECT_FALSE(std::filesystem::exists(dir.file("next.txt")));
  // The log is opened (and its header written) so that a dry run checks it as the run would.
  EXPECT_EQ(test::Slurp(dir.file("line.csv")).find("\n"),
            test::Slurp(dir.file("line.csv")).size() - 1);
}

}  // namespace
}  // namespace vantorelle::line
