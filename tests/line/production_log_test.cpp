// The production log: CSV records as the log writes them and report reads them back, and the
// chip's row in the current and the earlier form, also in a log that several runs share.
#include "line/production_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "line/csv.h"
#include "support/temp_dir.h"

namespace vantorelle::line {
namespace {

TEST(Csv, EveryFieldTheLogWritesReadsBack) {
  const std::vector<std::string> fields = {
      "plain",      "",         "a,b", "say \"hi\"", "two\nlines",
      "cr\ronly",   "crlf\r\n", "\"",  ",",          "\xff\xfe not UTF-8 \x80",
      "trailing\r", " blanks "};
  std::string row;
  for (const auto& f : fields) row += (row.empty() ? "" : ",") + CsvField(f);
  std::istringstream in("header,row\r\n" + row + "\n" + row + "\r\n" + row);
  CsvReader reader(in, 1 << 16);
  std::vector<std::string> got;
  ASSERT_EQ(reader.next(&got), CsvReader::Next::Record);
  EXPECT_EQ(got, (std::vector<std::string>{"header", "row"}));
  for (int line : {2, 5, 8}) {
    ASSERT_EQ(reader.next(&got), CsvReader::Next::Record);
    EXPECT_EQ(got, fields);
    EXPECT_EQ(reader.line(), line);  // each row holds three line ends of its own
  }
  EXPECT_EQ(reader.next(&got), CsvReader::Next::End);
}

TEST(Csv, ARowTooLongOrNeverClosedIsAnError) {
  std::istringstream longRow("a,b\n" + std::string(100, 'x') + "\n");
  CsvReader reader(longRow, 50);
  std::vector<std::string> got;
  ASSERT_EQ(reader.next(&got), CsvReader::Next::Record);
  EXPECT_EQ(reader.next(&got), CsvReader::Next::TooLong);
  EXPECT_EQ(reader.line(), 2);
  std::istringstream unclosed("a,\"b\nc\n");
  CsvReader open(unclosed, 50);
  EXPECT_EQ(open.next(&got), CsvReader::Next::Unclosed);
}

LogEntry Entry() {
  LogEntry e;
  e.time = "2026-12-16T09:00:00+0100";
  e.station = "line-1";
  e.operatorName = "ann, the second";
  e.lot = "L7";
  e.job = "0853a296";
  e.port = "/dev/ttyUSB0";
  e.chip = "AT89C2051";
  e.signature = "1E21FF";
  e.imageChecksum = "0x1234";
  e.serial = 1000;
  e.result = "ok";
  e.cause = "none";
  e.seconds = 1.234;
  e.program = "vantorelle-cli 1.0";
  return e;
}

TEST(ProductionLog, AChipsRowInEitherForm) {
  LogEntry noSerial = Entry();
  noSerial.serial.reset();
  noSerial.operatorName = "say \"hi\"";
  struct Case {
    LogEntry entry;
    bool legacy;
    const char* row;
  };
  const Case cases[] = {
      {Entry(), false,
       "2026-12-16T09:00:00+0100,/dev/ttyUSB0,AT89C2051,1E21FF,0x1234,ok,1.23,1000,none,line-1,"
       "\"ann, the second\",L7,0853a296,vantorelle-cli 1.0\n"},
      {Entry(), true,
       "2026-12-16T09:00:00+0100,/dev/ttyUSB0,AT89C2051,1E21FF,0x1234,ok,1.23,1000\n"},
      {noSerial, false,
       "2026-12-16T09:00:00+0100,/dev/ttyUSB0,AT89C2051,1E21FF,0x1234,ok,1.23,,none,line-1,"
       "\"say \"\"hi\"\"\",L7,0853a296,vantorelle-cli 1.0\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(CsvLogRow(c.entry, c.legacy), c.row);
}

TEST(ProductionLog, ALogKeepsTheFormItWasStartedIn) {
  const test::TempDir dir;
  const std::filesystem::path& folder = dir.path();
  const std::string header =
      "time,port,device,signature,image checksum,result,seconds,serial,cause,station,operator,"
      "lot,job,program\n";
  const std::string legacyHeader =
      "time,port,device,signature,image checksum,result,seconds,serial\n";
  {
    CsvLog log;  // a new log: its header, then the rows
    ASSERT_FALSE(log.open((folder / "new.csv").string(), true));
    ASSERT_FALSE(log.append(Entry()));
    EXPECT_EQ(test::Slurp(folder / "new.csv"), header + CsvLogRow(Entry(), false));
  }
  std::ofstream(folder / "old.csv") << legacyHeader;
  {
    CsvLog log;  // an earlier version's log takes rows in its own form
    ASSERT_FALSE(log.open((folder / "old.csv").string(), false));
    ASSERT_FALSE(log.append(Entry()));
    EXPECT_EQ(test::Slurp(folder / "old.csv"), legacyHeader + CsvLogRow(Entry(), true));
  }
  {
    CsvLog log;  // but no job's rows, which need the job column
    const auto failure = log.open((folder / "old.csv").string(), true);
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->detail.find("earlier version"), std::string::npos) << failure->detail;
  }
  {
    CsvLog log;  // a folder is no log, and a log refused leaves nothing behind
    EXPECT_TRUE(log.open(folder.string(), false));
    EXPECT_TRUE(log.open((folder / "missing" / "x.csv").string(), false));
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
  }
}

}  // namespace
}  // namespace vantorelle::line
