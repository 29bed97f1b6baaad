#include "line/serial_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vantorelle::line {
namespace {

std::string Contents(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  return text;
}

void Write(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

// The serial file through one run's life: each take leaves the file past the number taken, a
// failed chip's number comes back only when its field was not written, and the end of the run
// gives back only what lies at the top.
TEST(SerialFile, ARunTakesGivesBackAndFinishes) {
  struct Case {
    const char* name;
    std::uint64_t start, step;
    int takes;
    std::vector<int> failedBeforeField;  // which takes (0-based) failed before the field
    std::vector<int> failedInField;      // which failed after writing reached it
    std::string fileAfterTakes, fileAtEnd;
    std::vector<std::uint64_t> unused;
  };
  const Case cases[] = {
      {"all good", 100, 1, 3, {}, {}, "103", "103", {}},
      {"the last one failed before its field", 100, 1, 3, {2}, {}, "103", "102", {}},
      {"a middle one failed before its field", 100, 1, 3, {1}, {}, "103", "103", {101}},
      {"the top two failed before their fields", 1, 1, 4, {2, 3}, {}, "5", "3", {}},
      {"the last one failed inside its field: void", 100, 1, 3, {}, {2}, "103", "103", {}},
      {"numbers ten apart", 1, 10, 3, {2}, {}, "31", "21", {}},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const std::string file = dir.file("serials");
    SerialAllocator serials;
    serials.setStep(c.step);
    const auto opened = serials.open(file, c.start, false);
    ASSERT_FALSE(opened) << c.name << ": " << opened->detail;
    std::vector<std::uint64_t> taken;
    for (int i = 0; i < c.takes; ++i) {
      const auto n = serials.take();
      ASSERT_TRUE(n) << c.name << ": " << n.failure().detail;
      EXPECT_EQ(*n, c.start + static_cast<std::uint64_t>(i) * c.step) << c.name;
      taken.push_back(*n);
    }
    EXPECT_EQ(Contents(file), c.fileAfterTakes) << c.name;
    for (int i = 0; i < c.takes; ++i) {
      const bool before = std::count(c.failedBeforeField.begin(), c.failedBeforeField.end(), i);
      const bool inside = std::count(c.failedInField.begin(), c.failedInField.end(), i);
      EXPECT_EQ(serials.settle(taken[i], !before && !inside, inside).settled, Settled::Recorded);
    }
    const auto finished = serials.finish();
    ASSERT_FALSE(finished.failure) << c.name << ": " << finished.failure->detail;
    EXPECT_EQ(Contents(file), c.fileAtEnd) << c.name;
    EXPECT_EQ(finished.unused, c.unused) << c.name;
  }
}

// Two runs on one file, their takes interleaved, and a run that ends without finishing (a
// crash): no number is handed out twice, and the next run starts past every number taken.
TEST(SerialFile, RunsThatShareAFileOrCrashNeverRepeatANumber) {
  test::TempDir dir;
  const std::string file = dir.file("serials");
  std::set<std::uint64_t> seen;
  auto take = [&](SerialAllocator& run) {
    const auto n = run.take();
    ASSERT_TRUE(n) << n.failure().detail;
    EXPECT_TRUE(seen.insert(*n).second) << *n << " handed out twice";
  };
  {
    SerialAllocator a, b;
    ASSERT_FALSE(a.open(file, 1, false));
    ASSERT_FALSE(b.open(file, 1, false));
    for (int i = 0; i < 5; ++i) {
      take(a);
      take(b);
      take(b);
    }
    // a's last number failed before its field; b took numbers after it, so it stays unused.
    EXPECT_EQ(a.settle(*seen.rbegin() - 2, false, false).settled, Settled::Recorded);
    ASSERT_FALSE(a.finish().failure);
    // b crashes: destroyed without finish.
  }
  SerialAllocator next;
  ASSERT_FALSE(next.open(file, 1, false));
  take(next);
  EXPECT_EQ(*seen.rbegin(), 16u);
}

// What a file must be for a run to start on it; a dry run writes nothing, not even a lock.
TEST(SerialFile, AnUnusableFileIsRefusedAndADryRunWritesNothing) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.file("folder"));
  Write(dir.file("words"), "twelve\n");
  Write(dir.file("long"), std::string(80, '1'));
  const std::pair<const char*, const char*> refused[] = {{"folder", "not a regular file"},
                                                         {"words", "not a decimal number"},
                                                         {"long", "not a decimal number"}};
  for (const auto& [name, why] : refused) {
    SerialAllocator serials;
    const auto failure = serials.open(dir.file(name), 1, false);
    ASSERT_TRUE(failure) << name;
    EXPECT_NE(failure->detail.find(why), std::string::npos) << name << ": " << failure->detail;
  }
  Write(dir.file("stored"), "  42\n");  // blanks around the number are the file's own
  SerialAllocator stored;
  ASSERT_FALSE(stored.open(dir.file("stored"), 7, false));
  EXPECT_EQ(stored.peek(), 42u);  // the file wins over the start
  SerialAllocator dry;
  ASSERT_FALSE(dry.open(dir.file("new"), 7, true));
  EXPECT_EQ(dry.peek(), 7u);
  EXPECT_FALSE(std::filesystem::exists(dir.file("new")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("new.lock")));
}

TEST(SerialFile, AFailedChipGivesItsNumberBackOnlyWhenItsFieldWasNotWritten) {
  SerialAllocator serials;
  ASSERT_FALSE(serials.open(std::nullopt, 10, false));
  const auto a = serials.take(), b = serials.take(), c = serials.take();
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(serials.settle(*a, false, false).settled, Settled::Recorded);  // before the field
  EXPECT_EQ(serials.settle(*b, false, true).settled, Settled::Recorded);   // inside it: void
  EXPECT_EQ(serials.settle(*c, true, true).settled, Settled::Recorded);
  EXPECT_EQ(*serials.take(), *a);  // given back, taken next
  EXPECT_EQ(*serials.take(), 13u);
  EXPECT_EQ(serials.voided(), std::vector<std::uint64_t>{*b});
}

// A number that would pass the largest is refused, never wrapped to 0.
TEST(SerialFile, TheNumbersEndAtTheLargest) {
  test::TempDir dir;
  Write(dir.file("serials"), "18446744073709551615\n");
  SerialAllocator serials;
  ASSERT_FALSE(serials.open(dir.file("serials"), 1, false));
  const auto past = serials.take();
  ASSERT_FALSE(past);
  EXPECT_NE(past.failure().detail.find("used up"), std::string::npos) << past.failure().detail;
  EXPECT_EQ(Contents(dir.file("serials")), "18446744073709551615");
}

}  // namespace
}  // namespace vantorelle::line

namespace vantorelle::line {
namespace {

// A job's quantity over two runs on one file: a chip holds its place from its take to its
// settling, a failed chip frees it, a run that ends without settling (a crash) keeps it, and
// another job on the same file counts for itself.
TEST(SerialFile, AQuantityCountsGoodAndHeldChipsOverEveryRun) {
  test::TempDir dir;
  const std::string file = dir.file("serials");
  const auto opened = [&](const std::string& job, std::uint64_t quantity) {
    auto s = std::make_unique<SerialAllocator>();
    s->setQuantity(job, quantity);
    EXPECT_FALSE(s->open(file, 10, false));
    return s;
  };
  auto a = opened("J", 3), b = opened("J", 3);
  const auto n1 = a->take(), n2 = b->take(), n3 = a->take();
  ASSERT_TRUE(n1 && n2 && n3);
  const auto refused = b->take();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.failure().kind, core::Failure::Kind::LimitReached);
  EXPECT_EQ(refused.failure().detail,
            "the job's quantity is reached: 3 of 3 good chips are made or in a socket now");
  // A failed chip frees its place; a good one keeps it.
  EXPECT_EQ(a->settle(*n1, false, false).settled, Settled::Recorded);
  EXPECT_EQ(b->settle(*n2, true, false).settled, Settled::Recorded);
  const auto n4 = b->take();
  ASSERT_TRUE(n4) << n4.failure().detail;
  EXPECT_EQ(b->settle(*n4, true, false).settled, Settled::Recorded);
  // a ends without settling n3, as a killed run does: its chip may be good, so it counts.
  a.reset();
  auto c = opened("J", 3);
  EXPECT_FALSE(c->take());
  // Another job's count is its own.
  auto other = opened("K", 1);
  const auto k = other->take();
  ASSERT_TRUE(k) << k.failure().detail;
  EXPECT_EQ(other->settle(*k, true, false).settled, Settled::Recorded);
  EXPECT_FALSE(other->finish().failure);
  std::ifstream in(file);
  std::string next, j, kLine;
  std::getline(in, next);
  std::getline(in, j);
  std::getline(in, kLine);
  EXPECT_EQ(j, "quantity J 3 good 2 held " + std::to_string(*n3));
  EXPECT_EQ(kLine, "quantity K 1 good 1 held");
  // A file whose counts are spoilt is refused, not read as having none.
  Write(file, next + "\nquantity J 3 good many held\n");
  SerialAllocator spoilt;
  ASSERT_TRUE(spoilt.open(file, 10, false));
}

}  // namespace
}  // namespace vantorelle::line
