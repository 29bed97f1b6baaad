// The serial rules and the stores' bookkeeping that need no board: which numbers fit a field,
// what a failed chip does with its number, and which file holds each station's journal.
#include "line/station.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "line/serial_field.h"
#include "line/serial_file.h"

namespace vantorelle::line {
namespace {

TEST(SerialRule, TheLargestNumberIsNeverErasedFlash) {
  struct Case {
    const char* field;
    std::uint64_t largest;
  };
  // A binary field loses its top value, whose bytes are all 0xFF: one byte holds up to 254, not
  // 255. Three ASCII digits reach 999 and two BCD bytes 9999; with twenty digits the 64-bit number
  // is the limit.
  const Case cases[] = {
      {"0,1", 254},         {"0,2,be", 65534},
      {"0,4", 4294967294u}, {"0,8", 18446744073709551614u},
      {"0,3,ascii", 999},   {"0,20,ascii", 18446744073709551615u},
      {"0,2,bcd", 9999},
  };
  for (const auto& c : cases) {
    const auto field = line::ParseSerialField(c.field);
    ASSERT_TRUE(field) << c.field;
    EXPECT_EQ(line::LargestSerial(*field), c.largest) << c.field;
    EXPECT_TRUE(line::SerialFits(c.largest, *field)) << c.field;
    // For the largest 64-bit number, largest + 1 would wrap to 0 and test the wrong number.
    if (c.largest != ~std::uint64_t{0}) {
      EXPECT_FALSE(line::SerialFits(c.largest + 1, *field)) << c.field;
    }
  }
  const auto le = line::ParseSerialField("0,2");
  // 65535 is 0xFFFF and would read as erased; 65536 needs a third byte, so its text must not speak
  // of 0xFF.
  EXPECT_NE(line::DoesNotFitText(65535, *le).find("all 0xFF"), std::string::npos);
  EXPECT_EQ(line::DoesNotFitText(65536, *le).find("all 0xFF"), std::string::npos);
}

TEST(Journal, EveryStationNameHasAFileOfItsOwn) {
  setenv("XDG_STATE_HOME", "/state", 1);
  // %2D and %5F are - and _ in percent form: a name that already looks escaped must not share a
  // file with line-1 or line_1.
  const char* names[] = {"line-1", "line_1", "line%2D1", "line%5F1", "line 1", "line/1",
                         "..",     ".",      "LINE-1",   "line-1 ",  "é",      "line.1"};
  std::set<std::string> files;
  for (const char* name : names) {
    const std::string path = JournalPath(name);
    EXPECT_EQ(path.rfind("/state/vantorelle/journal-", 0), 0u) << path;
    // No further slash may follow, so line/1 and .. stay inside the folder.
    EXPECT_EQ(path.find('/', std::string("/state/vantorelle/").size()), std::string::npos) << path;
    files.insert(path);
  }
  EXPECT_EQ(files.size(), std::size(names));
  EXPECT_EQ(JournalPath("line-1"), "/state/vantorelle/journal-line-1.jsonl");
}

}  // namespace
}  // namespace vantorelle::line
