// The production log: CSV records as the log writes them and report reads them back, and the
// chip's row in the current and the earlier form, also in a log that several runs share.
#include "line/production_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "line/crypto.h"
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
      "lot,job,program,firmware,chain\n";
  const std::string chainedHeader =
      "time,port,device,signature,image checksum,result,seconds,serial,cause,station,operator,"
      "lot,job,program,chain\n";
  const std::string plainHeader =
      "time,port,device,signature,image checksum,result,seconds,serial,cause,station,operator,"
      "lot,job,program\n";
  const std::string legacyHeader =
      "time,port,device,signature,image checksum,result,seconds,serial\n";
  {
    CsvLog log;  // a new log: its header, then the rows
    ASSERT_FALSE(log.open((folder / "new.csv").string(), true));
    ASSERT_FALSE(log.append(Entry()));
    EXPECT_EQ(test::Slurp(folder / "new.csv"), header + ChainedLogRow(Entry(), "start"));
  }
  LogEntry onBoard = Entry();
  onBoard.firmware = "0x303130";
  std::ofstream(folder / "chained.csv") << chainedHeader;
  {
    CsvLog log;  // a chained log started before rows named the firmware keeps its form
    ASSERT_FALSE(log.open((folder / "chained.csv").string(), true));
    ASSERT_FALSE(log.append(onBoard));
    EXPECT_EQ(test::Slurp(folder / "chained.csv"),
              chainedHeader + ChainedLogRow(onBoard, "start", false));
    ASSERT_FALSE(log.append(onBoard));
    const auto check = CheckLogChains((folder / "chained.csv").string());
    ASSERT_TRUE(check);
    EXPECT_TRUE(check->chained && !check->broken && check->rows == 2) << check->broken.value_or("");
    EXPECT_EQ(ChainedLogRow(onBoard, "start").find(",0x303130,start\n") != std::string::npos, true);
  }
  std::ofstream(folder / "plain.csv") << plainHeader;
  {
    CsvLog log;  // a log started before rows were chained keeps its unchained rows
    ASSERT_FALSE(log.open((folder / "plain.csv").string(), true));
    ASSERT_FALSE(log.append(Entry()));
    EXPECT_EQ(test::Slurp(folder / "plain.csv"), plainHeader + CsvLogRow(Entry(), false));
    const auto check = CheckLogChains((folder / "plain.csv").string());
    ASSERT_TRUE(check);
    EXPECT_FALSE(check->chained);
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

LogEntry EntryOf(const std::string& station, std::uint64_t serial, const std::string& who) {
  LogEntry e = Entry();
  e.station = station;
  e.serial = serial;
  e.operatorName = who;
  return e;
}

// Two runs share a log, each with its own view of it, as two processes do: every row names its
// station's row before it, whoever wrote that, also across a quoted line end, and the chains
// hold.
TEST(ChainedLog, EveryRowNamesItsStationsRowBefore) {
  const test::TempDir dir;
  const std::string path = (dir.path() / "line.csv").string();
  CsvLog a, b;
  ASSERT_FALSE(a.open(path, true));
  ASSERT_FALSE(b.open(path, true));
  ASSERT_FALSE(a.append(EntryOf("s1", 1, "ann")));
  ASSERT_FALSE(b.append(EntryOf("s1", 2, "two\nlines, \"quoted\"")));
  ASSERT_FALSE(b.append(EntryOf("s2", 3, "bob")));
  ASSERT_FALSE(a.append(EntryOf("s1", 4, "ann")));
  ASSERT_FALSE(a.append(EntryOf("s2", 5, "ann")));
  const std::string r1 = ChainedLogRow(EntryOf("s1", 1, "ann"), "start");
  const std::string r2 = ChainedLogRow(EntryOf("s1", 2, "two\nlines, \"quoted\""), Sha256Hex(r1));
  const std::string r3 = ChainedLogRow(EntryOf("s2", 3, "bob"), "start");
  const std::string r4 = ChainedLogRow(EntryOf("s1", 4, "ann"), Sha256Hex(r2));
  const std::string r5 = ChainedLogRow(EntryOf("s2", 5, "ann"), Sha256Hex(r3));
  const std::string text = test::Slurp(path);
  EXPECT_EQ(text.substr(text.find('\n') + 1), r1 + r2 + r3 + r4 + r5);
  const auto check = CheckLogChains(path);
  ASSERT_TRUE(check);
  EXPECT_TRUE(check->chained);
  EXPECT_FALSE(check->broken) << *check->broken;
  EXPECT_EQ(check->rows, 5u);
  EXPECT_EQ(check->stations, 2u);
}

// A row changed, removed or inserted, as the log's owner could do with an editor: the check
// names the first row whose chain breaks, and what that means.
TEST(ChainedLog, AChangedRemovedOrInsertedRowIsFound) {
  const test::TempDir dir;
  const std::string path = (dir.path() / "line.csv").string();
  {
    CsvLog log;
    ASSERT_FALSE(log.open(path, true));
    for (std::uint64_t n = 1; n <= 4; ++n) ASSERT_FALSE(log.append(EntryOf("s1", n, "ann")));
  }
  const std::string original = test::Slurp(path);
  std::vector<std::string> lines;  // header, then the rows of lines 2..5
  for (std::size_t at = 0; at < original.size();) {
    const std::size_t end = original.find('\n', at) + 1;
    lines.push_back(original.substr(at, end - at));
    at = end;
  }
  const auto joined = [](const std::vector<std::string>& parts) {
    std::string s;
    for (const auto& p : parts) s += p;
    return s;
  };
  auto changed = lines;
  changed[2].replace(changed[2].find(",ok,"), 4, ",mismatch,");
  auto removed = lines;
  removed.erase(removed.begin() + 2);
  auto inserted = lines;
  inserted.insert(inserted.begin() + 3, lines[2]);
  auto restarted = lines;
  restarted.push_back(ChainedLogRow(EntryOf("s1", 9, "eve"), "start"));
  auto forged = lines;
  forged[1] = ChainedLogRow(EntryOf("s1", 1, "eve"), "start");  // its successor names the old one
  auto droppedFirst = lines;
  droppedFirst.erase(droppedFirst.begin() + 1);
  struct Case {
    const char* what;
    std::string text;
    const char* says;  // a part of what the check names
  };
  const Case cases[] = {
      {"a result changed", joined(changed), ":4: the row before it of station \"s1\" (line 3)"},
      {"a row removed", joined(removed), ":3: the row before it of station \"s1\" (line 2)"},
      {"a copy inserted", joined(inserted),
       ":4: it names line 2 as the row before it of station \"s1\", but line 3"},
      {"a chain started again", joined(restarted),
       ":6: it starts the chain of station \"s1\" again after line 5"},
      {"the first row forged", joined(forged), ":3: the row before it of station \"s1\" (line 2)"},
      {"the first row removed", joined(droppedFirst), ":2: the first row of station \"s1\" names"},
      {"a row cut short", joined(lines) + "2026-12-16T09:00:00+0100,x\n", ":6: not a row"},
  };
  for (const Case& c : cases) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
    const auto check = CheckLogChains(path);
    ASSERT_TRUE(check) << c.what;
    ASSERT_TRUE(check->broken) << c.what;
    EXPECT_NE(check->broken->find(c.says), std::string::npos) << c.what << ": " << *check->broken;
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << original;
  EXPECT_FALSE(CheckLogChains(path)->broken);
}

}  // namespace
}  // namespace vantorelle::line
