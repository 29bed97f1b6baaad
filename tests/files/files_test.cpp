#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "commands/chip_session.h"
#include "commands/image_files.h"
#include "core/format.h"
#include "files/image_writers.h"
#include "files/piece_reader.h"
#include "support/rig.h"
#include "support/temp_dir.h"
#include "words/status_text.h"

namespace vantorelle::files {
namespace {

using test::MakeRig;

class Files : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = dir.file(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  test::TempDir dir;
  std::unique_ptr<test::Rig> rig = MakeRig();
  core::Programmer& p = rig->p;
  ui::WindowPresenter& window = rig->window;
  commands::ImageFiles& f = rig->files;
};

// Files whose lines end in a carriage return alone load whole, for every record loader, as
// they load with line feeds or with both.
TEST_F(Files, CarriageReturnLineEndsLoadWhole) {
  std::string hex;
  for (int line = 0; line < 40; ++line) {
    hex += core::Format(":10%04X00", line * 16);
    unsigned sum = 0x10 + ((line * 16) >> 8) + ((line * 16) & 0xFF);
    for (int i = 0; i < 16; ++i) {
      const unsigned b = (line * 16 + i) & 0xFF;
      hex += core::Format("%02X", b);
      sum += b;
    }
    hex += core::Format("%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
  }
  hex += ":00000001FF\n";
  std::string srec;  // 40 records: more than one piece's worth on one line without line ends
  for (int line = 0; line < 40; ++line) srec += "S1130000000102030405060708090A0B0C0D0E0F74\n";
  srec += "S9030000FC\n";
  auto ending = [](std::string text, const char* with) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string(with) : std::string(1, c);
    return out;
  };
  for (const char* end : {"\n", "\r\n", "\r"}) {
    auto r = MakeRig();
    r->files.LoadFile(Write("cr.hex", ending(hex, end)), InputFormat::Hex);
    EXPECT_EQ(r->window.model.statusText, "Hex File loaded OK") << end[0];
    EXPECT_EQ(r->p.state.dataLength, 640u) << end[0];
    EXPECT_EQ(r->p.buffer[639], 0x7F);
    auto s2 = MakeRig();
    s2->files.LoadFile(Write("cr.s19", ending(srec, end)), InputFormat::SRecord);
    EXPECT_EQ(s2->p.outcome.result, core::Result::Succeeded) << s2->window.model.statusText;
    EXPECT_EQ(s2->p.state.dataLength, 16u) << end[0];
  }
}

// A read that fails (here the kernel's EIO for a process's own memory file) is an error with its
// reason, never the end of the file: nothing loads, no success.
TEST_F(Files, AReadErrorIsNoEndOfFile) {
  for (InputFormat format : {InputFormat::Binary, InputFormat::Hex, InputFormat::SRecord}) {
    auto r = MakeRig();
    r->files.LoadFile("/proc/self/mem", format);
    EXPECT_EQ(r->p.outcome.result, core::Result::Failed) << static_cast<int>(format);
    EXPECT_EQ(r->window.model.statusText, "Error reading file");
    EXPECT_NE(r->p.outcome.detail.find("/proc/self/mem: "), std::string::npos);
    EXPECT_EQ(r->p.state.dataLength, 0u);
  }
}

TEST_F(Files, IntelHexRecords) {
  f.LoadHexFile(Write("a.hex",
                      ":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00\n"
                      "  :0400100001020304e2\r\n"  // text before ':' and lower-case digits
                      ":00000001FF\n"
                      ":020000040001F9\n"
                      ":0100000042BD\n"  // after the end-of-file record, at 0x10000
                      ":020000021000EC\n"
                      ":0100100043AC\n"),  // segment 0x1000 x 16 = 0x10000, offset 0x10
                true);
  EXPECT_EQ(window.model.statusText, "Hex File loaded OK");
  EXPECT_EQ(p.buffer[0x11], 0x02);
  EXPECT_EQ(p.buffer[0x10000], 0x42);
  EXPECT_EQ(p.buffer[0x10010], 0x43);
  EXPECT_EQ(p.state.dataLength, 0x10011u);
  EXPECT_EQ(window.model.caption, std::string(core::CaptionPrefix) + "a.hex");
}

TEST_F(Files, IntelHexFailuresKeepWhatCameBefore) {
  p.state.dataLength = 7;
  std::string lines;
  const char* good[] = {":0100000011EE", ":0100010022DC", ":0100020033CA", ":0100030044B8"};
  for (const char* g : good) lines += std::string(g) + "\n";
  f.LoadHexFile(Write("b.hex", lines + ":0100040055A0\n:0100050066A5\n"), true);
  EXPECT_EQ(window.model.statusText, "Checksum Error reading Hexfile");
  EXPECT_EQ(p.buffer[3], 0x44);
  EXPECT_EQ(p.buffer[4], 0xFF);
  EXPECT_EQ(p.state.dataLength, 7u);
  EXPECT_EQ(window.model.caption, core::CaptionPrefix);

  // The failed load's data end does not carry into the next load.
  f.LoadHexFile(Write("c.hex", ":0100000011EE\n"), false);
  EXPECT_EQ(p.state.dataLength, 1u);

  struct Case {
    const char* content;
    const char* message;
  };
  for (const Case& c :
       {Case{":0100000011EE\n\n", "Error reading Hexfile"},
        Case{":01000000\n", "Error reading Hexfile"},
        Case{":0200000011\n", "Error reading Hexfile"},
        Case{":01000000G1EE\n", "Error reading Hexfile"},
        Case{":01000004FFFC\n", "Error reading Hexfile"},
        Case{":020000040002F8\n:0100000011EE\n", "Data at 0x20000 lies beyond the 128 KB buffer"},
        Case{":02FFFF000102FD\n:020000040001F9\n:10FFF800000000000000000000000000000000"
             "00F9\n",
             "Data at 0x1FFF8 lies beyond the 128 KB buffer"}}) {
    p.buffer.fill(0);
    f.LoadHexFile(Write("d.hex", c.content), false);
    EXPECT_EQ(window.model.statusText, c.message) << c.content;
    EXPECT_EQ(window.model.statusKind, core::MessageKind::Warning);
  }
  f.LoadHexFile(dir.file("missing.hex"), true);
  EXPECT_EQ(window.model.statusText, "Error opening file");
}

TEST_F(Files, PiecesOf79Characters) {
  auto record = [](int n) {
    std::string r = ":" + core::Format("%02X", n) + "000000";
    unsigned sum = static_cast<unsigned>(n);
    for (int i = 0; i < n; ++i) {
      r += "01";
      ++sum;
    }
    return r + core::Format("%02X", (256 - sum % 256) % 256);
  };
  f.LoadHexFile(Write("33.hex", record(33) + "\r\n" + record(33) + "\n"), false);
  EXPECT_EQ(window.model.statusText, "Hex File loaded OK");
  EXPECT_EQ(p.state.dataLength, 33u);
  // 34 data bytes make 79 characters: stored, then the line feed arrives as a piece alone.
  f.LoadHexFile(Write("34.hex", record(34) + "\n"), false);
  EXPECT_EQ(window.model.statusText, "Error reading Hexfile");
  EXPECT_EQ(p.buffer[33], 0x01);
}

TEST_F(Files, TextModePiecesAcrossReadChunks) {
  // A carriage return at the end of one read chunk and its line feed in the next one still
  // make one line end; every shift of the lines puts some CR LF across the boundary.
  for (int shift = 0; shift < 13; ++shift) {
    std::string content = std::string(static_cast<std::size_t>(shift), 'x') + "\n";
    while (content.size() < 70000) content += ":00000001FF\r\n";
    const std::string path = Write("chunks.hex", content);
    PieceReader reader(path, true);
    std::string piece;
    ASSERT_TRUE(reader.Next(piece));
    int lines = 0;
    while (reader.Next(piece)) {
      ASSERT_EQ(piece, ":00000001FF\n") << shift << " " << lines;
      ++lines;
    }
    EXPECT_EQ(lines, static_cast<int>((content.size() - shift - 1) / 13));
  }
  PieceReader binary(Write("b.s19", "S9030000FC\r\n"), false);
  std::string piece;
  ASSERT_TRUE(binary.Next(piece));
  EXPECT_EQ(piece, "S9030000FC\r\n");
}

TEST_F(Files, SRecords) {
  f.LoadSRecordFile(Write("a.s19",
                          "S00600004844521B\n"
                          "S1130000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC\r\n"
                          "S1030000FC\n"      // no data: skipped, checksum not looked at
                          "s10500100102E7\n"  // lower-case mark: skipped
                          "S2060100100102E5\n"
                          "S307000100200102D4\n"
                          "S9030000FC\n"),
                    true);
  EXPECT_EQ(window.model.statusText, "S Record File loaded OK");
  EXPECT_EQ(p.buffer[0x10010], 0x01);
  EXPECT_EQ(p.buffer[0x10020], 0x01);
  EXPECT_EQ(p.buffer[0x11], 0xFF);
  EXPECT_EQ(p.state.dataLength, 0x10022u);

  // Recognised by search order: a piece holding "S1" later on is read as S1 from position 0.
  f.LoadSRecordFile(Write("b.s", "XXS1\n"), false);
  EXPECT_EQ(window.model.statusText, "Error reading S Record file");
  // An Intel HEX file with an S-record extension: every line is skipped.
  f.LoadSRecordFile(Write("c.s19", ":0100000011EE\n"), false);
  EXPECT_EQ(window.model.statusText, "S Record File loaded OK");
  EXPECT_EQ(p.buffer[0], 0xFF);
}

TEST_F(Files, HandOverBetweenTheRecordLoaders) {
  std::string srec;  // 40 records: more than one piece's worth on one line without line ends
  for (int line = 0; line < 40; ++line) srec += "S1130000000102030405060708090A0B0C0D0E0F74\n";
  srec += "S9030000FC\n";
  f.Load(Write("s.hex", srec));
  EXPECT_EQ(window.model.statusText, "S Record File loaded OK");
  EXPECT_EQ(p.outcome.result, core::Result::Succeeded);  // the failing HEX loader came first
  EXPECT_EQ(p.buffer[15], 0x0F);
  EXPECT_EQ(p.state.dataLength, 16u);
  // The other way: the S-record loader fails on its only line, which holds a HEX record.
  f.Load(Write("h0.s19", "S1ZZ:0100000011EE\n"));
  EXPECT_EQ(window.model.statusText, "Hex File loaded OK");
  EXPECT_EQ(p.outcome.result, core::Result::Succeeded);
  EXPECT_EQ(p.buffer[0], 0x11);

  f.LoadSRecordFile(Write("h.s19", "S1130000000102030405060708090A0B0C0D0E0F00\n:0100000011EE\n"),
                    true);
  EXPECT_EQ(window.model.statusText, "Error reading Hexfile");  // the HEX loader reports its own
  f.LoadSRecordFile(
      Write("h2.s19", "S1130000000102030405060708090A0B0C0D0E0F00\n:0100000011EE\n:00000001FF\n"),
      true);
  EXPECT_EQ(window.model.statusText, "Error reading Hexfile");
  EXPECT_EQ(p.outcome.result, core::Result::Failed);
  EXPECT_EQ(p.outcome.detail, dir.file("h2.s19") + ": line 1");  // where the HEX loader failed
  f.Load(Write("bad3.hex", ":0100000011EE\n:0100010011ED\n:01000200ZZ\n"));
  EXPECT_EQ(p.outcome.detail, dir.file("bad3.hex") + ": line 3");
}

// The pass that wins a hand-over counts only its own data: nothing of a failed pass's data end
// carries into it, or into the next load.
TEST_F(Files, APassKeepsNoLengthOfTheOneBefore) {
  struct Case {
    const char* name;
    const char* text;
    std::uint32_t dataLength;
    std::size_t passedOver;
  };
  const Case cases[] = {
      // HEX data at 0x10, then an S-record: the S-record pass loads 4 bytes at 0, no more.
      {"mixed.hex", ":0400100005060708D2\nS107000001020304EE\n", 4, 1},
      // Intel HEX named .S19 after a failed HEX load: no S-record, nothing loaded.
      {"ihex.s19", ":0400100005060708D2\n:00000001FF\n", 0, 2},
  };
  f.Load(Write("failed.hex", ":0400200005060708C2\n:04002400ZZ\n"));
  ASSERT_EQ(p.outcome.result, core::Result::Failed);
  for (const Case& c : cases) {
    f.Load(Write(c.name, c.text));
    EXPECT_EQ(window.model.statusText, "S Record File loaded OK") << c.name;
    EXPECT_EQ(p.state.dataLength, c.dataLength) << c.name;
    EXPECT_EQ(f.linesPassedOver(), c.passedOver) << c.name;
  }
  // Nothing loaded: Program refuses instead of writing a chip of 0xFF.
  rig->Select("AT89C2051");
  p.state.dataLength = 0;
  f.Load(dir.file("failed.hex"));
  f.Load(Write("ihex2.s19", ":0400100005060708D2\n"));
  rig->cmd.Program();
  EXPECT_EQ(window.model.statusText, "Please load some information to program");
  EXPECT_TRUE(rig->port.sent().empty());
}

TEST_F(Files, OnlyRegularFilesAreRead) {
  ASSERT_EQ(::mkfifo(dir.file("fifo.hex").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir.file("zero.s19"));
  std::filesystem::create_directory(dir.file("folder.bin"));
  for (const char* name : {"fifo.hex", "zero.s19", "folder.bin", "missing.bin"}) {
    window.model.statusText.clear();
    f.Load(dir.file(name));  // returns at once: nothing blocks or reads without end
    EXPECT_EQ(window.model.statusText, "Error opening file") << name;
    EXPECT_EQ(p.outcome.result, core::Result::Failed) << name;
    EXPECT_TRUE(p.outcome.detail.starts_with(dir.file(name) + ": ")) << p.outcome.detail;
  }
}

TEST_F(Files, BinaryImageEndCountsWhatLiesPastTheBuffer) {
  f.Load(Write("big.bin", std::string(200000, '\x22')));
  EXPECT_EQ(p.state.dataLength, 131072u);
  EXPECT_EQ(f.imageEnd(), 200000u);
  f.Load(Write("small.hex", ":0100100011DE\n"));
  EXPECT_EQ(f.imageEnd(), 0x11u);
}

// A job's image is judged by loading it for the chip alone: what it holds, how far it reaches,
// and why it would not load.
TEST_F(Files, LoadForChipWithoutABoard) {
  const core::ChipRow c2051 = *core::FindChip("AT89C2051");
  struct Case {
    const char* name;
    std::string content;
    bool loads;
    std::uint32_t dataLength;
    std::uint64_t imageEnd;
  } cases[] = {
      {"fits.hex", ":020010001122BB\n:00000001FF\n", true, 0x12, 0x12},
      {"past.bin", std::string(3000, '\x5A'), true, 3000, 3000},
      {"empty.hex", ":00000001FF\n", true, 0, 0},
      {"broken.hex", ":0200100011\n", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.name, c.content);
    const auto load = commands::LoadForChip(path, FormatForExtension(path, true), c2051);
    EXPECT_EQ(load.outcome.succeeded(), c.loads);
    if (!c.loads) {
      EXPECT_EQ(load.outcome.cause, core::Cause::File);
      continue;
    }
    EXPECT_EQ(load.dataLength, c.dataLength);
    EXPECT_EQ(load.imageEnd, c.imageEnd);
  }
  const auto missing = commands::LoadForChip(dir.file("none.hex"), InputFormat::Hex, c2051);
  EXPECT_EQ(missing.outcome.cause, core::Cause::File);
  EXPECT_NE(missing.outcome.detail.find("none.hex"), std::string::npos);
}

// A serial number's bytes go into the image only inside the chip, and stretch the data length.
TEST_F(Files, ASessionPatchesOnlyInsideTheChip) {
  commands::ChipSession session(rig->host, rig->clock, rig->port.line());
  session.ChooseChip(*core::FindChip("AT89C2051"));
  session.ClearBuffer(0xFF);
  const std::uint8_t bytes[] = {0x12, 0x34};
  EXPECT_TRUE(session.Patch(0x7FE, bytes));
  EXPECT_EQ(session.state().dataLength, 0x800u);
  EXPECT_EQ(session.image()[0x7FE], 0x12);
  EXPECT_EQ(session.image()[0x7FF], 0x34);
  EXPECT_FALSE(session.Patch(0x7FF, bytes));
  EXPECT_EQ(session.image()[0x7FF], 0x34);
  EXPECT_EQ(session.state().dataLength, 0x800u);
}

TEST_F(Files, BinaryAndLoadCommand) {
  struct Case {
    std::size_t size;
    std::uint32_t dataLength;
  };
  for (const Case c : {Case{0, 0}, Case{100, 100}, Case{200000, 131072}}) {
    p.state.dataLength = 9;
    window.model.statusText.clear();
    const std::string path = Write("img.bin", std::string(c.size, '\x11'));
    f.Load(path);
    EXPECT_EQ(p.state.dataLength, c.dataLength);
    EXPECT_EQ(window.model.statusText, c.size ? "Binary File loaded OK" : "");
    EXPECT_EQ(p.buffer[100], c.size > 100 ? 0x11 : 0xFF);
  }
  EXPECT_EQ(window.model.openFolder, dir.path().string() + "/");
  EXPECT_EQ(window.model.saveFileName, dir.file("img.bin"));
  EXPECT_EQ(UpperExtension("x/PROG.hex"), ".HEX");
  EXPECT_EQ(UpperExtension("a.b/prog"), "");
  f.Load(Write("prog.Hex", ":0100000011EE\n"));
  EXPECT_EQ(window.model.statusText, "Hex File loaded OK");
  f.Load(Write("prog.s28", ":0100000011EE\n"));
  EXPECT_EQ(window.model.statusText, "Binary File loaded OK");
  const auto before = window.model.openFolder;
  f.Load(std::nullopt);
  EXPECT_EQ(window.model.openFolder, before);
  // A failed load still moves the folders.
  test::TempDir other;
  const std::string bad = other.file("bad.hex");
  std::ofstream(bad) << "junk\n";
  f.Load(bad);
  EXPECT_EQ(window.model.openFolder, other.path().string() + "/");
  // EEP data lie over the buffer without clearing it.
  p.buffer.fill(0x33);
  f.Load(Write("d.EEP", ":0100000011EE\n"));
  EXPECT_EQ(window.model.statusText, "EEPROM (Hex) File loaded OK");
  EXPECT_EQ(p.buffer[0], 0x11);
  EXPECT_EQ(p.buffer[1], 0x33);
  // The AVR family blanks the first 64 KB after every load but an EEP one.
  p.state.familyCode = core::FamilyAvr;
  f.Load(Write("e.bin", "\x01\x02"));
  EXPECT_EQ(p.buffer[0], 0xFF);
}

TEST_F(Files, WritersExactLines) {
  rig->Select("AT89C51");
  p.buffer.fill(0xFF);
  f.setSaveName(dir.file("out"));
  f.SaveHexFile();
  EXPECT_EQ(f.saveName(), dir.file("out.HEX"));
  const std::string hex = Read(dir.file("out.HEX"));
  EXPECT_EQ(hex.substr(0, 45), ":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00\r\n");
  EXPECT_EQ(hex.substr(hex.size() - 58),
            ":100FF000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF01\r\n:00000001FF\r\n");
  EXPECT_EQ(std::count(hex.begin(), hex.end(), '\n'), 257);
  EXPECT_EQ(window.model.caption, std::string(core::CaptionPrefix) + "out.HEX");

  EXPECT_EQ(files::IntelHexBlock(p.buffer, 0x1000, 16).substr(0, 43),
            ":10100000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF0");
  EXPECT_EQ(files::IntelHexBlock(p.buffer, 0, 20),
            ":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00\r\n:04001000FFFFFFFFF0\r\n");
  const std::string high = files::IntelHexBlock(p.buffer, 0xFFF0, 32);
  EXPECT_NE(high.find("\r\n:020000040001F9\r\n:10000000"), std::string::npos);

  f.setSaveName(dir.file("prog.S"));
  f.SaveSRecordFile();
  EXPECT_EQ(f.saveName(), dir.file("prog.S.S19"));
  const std::string srec = Read(f.saveName());
  EXPECT_EQ(srec.substr(0, 44), "S1130000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC\r\n");
  EXPECT_EQ(srec.substr(srec.size() - 56),
            "S1130FF0FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFD\r\nS9030000FC\r\n");
  p.state.bufferSize = 65537;
  f.setSaveName(dir.file("big"));
  f.SaveSRecordFile();
  EXPECT_EQ(f.saveName(), dir.file("big.S2"));
  const std::string s2 = Read(f.saveName());
  EXPECT_EQ(s2.substr(0, 4), "S214");
  EXPECT_EQ(s2.substr(s2.size() - 14), "S804000000FB\r\n");

  struct Ext {
    const char *name, *ext, *result;
  };
  for (const Ext e : {Ext{"out", ".HEX", "out.HEX"}, Ext{"out.hex", ".HEX", "out.hex"},
                      Ext{"OUT.Hex", ".HEX", "OUT.Hex"}, Ext{"out.bin", ".HEX", "out.bin.HEX"},
                      Ext{"prog.s19", ".S19", "prog.s19"}, Ext{"a.b/c", ".BIN", "a.b/c.BIN"}}) {
    f.setSaveName(e.name);
    f.EnsureSaveExtension(e.ext);
    EXPECT_EQ(f.saveName(), e.result);
  }
}

TEST_F(Files, SaveAsCommand) {
  rig->Select("AT89C51");
  p.state.dataLength = 3;
  f.Save(dir.file("image"), 4);
  EXPECT_EQ(Read(dir.file("image.ROM")).size(), 4096u);
  f.Save(dir.file("out.hex"), 1);
  EXPECT_TRUE(std::filesystem::exists(dir.file("out.hex.BIN")));
  f.Save(dir.file("e"), 5);
  EXPECT_EQ(Read(dir.file("e.EEP")), ":00000001FF\r\n");
  EXPECT_EQ(window.model.caption, std::string(core::CaptionPrefix) + "out.hex.BIN");
  test::TempDir other;
  f.setSaveName(other.file("proposed.bin"));
  f.Save(std::nullopt, 1);  // a cancel still moves the folders
  EXPECT_EQ(window.model.openFolder, other.path().string() + "/");
  // No device: an empty binary file, and the caption names it.
  auto fresh = MakeRig();
  fresh->files.setSaveName(dir.file("empty"));
  fresh->files.SaveBinFile();
  EXPECT_EQ(Read(dir.file("empty.BIN")).size(), 0u);
}

// A temporary file left by a save that was killed between writing and renaming goes with the
// next save into its folder; a recent one (another save's, still running) and other files stay.
TEST_F(Files, AStaleTemporaryGoesWithTheNextSave) {
  rig->Select("AT89C51");
  const std::string stale = Write(".vt0123abcd.tmp", "left behind");
  const std::string fresh = Write(".vt89abcdef.tmp", "being written");
  const std::string other = Write(".vt0123abcd.tmp.keep", "not ours");
  std::filesystem::last_write_time(
      stale, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  f.setSaveName(dir.file("image.bin"));
  f.SaveBinFile();
  EXPECT_EQ(p.outcome.result, core::Result::Succeeded);
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(fresh));
  EXPECT_TRUE(std::filesystem::exists(other));
}

TEST_F(Files, FailedSaveKeepsTheOldFile) {
  rig->Select("AT89C51");
  const std::string target = Write("keep.BIN", "old content");
  f.setSaveName("/nonexistent-folder/x");
  f.SaveBinFile();
  EXPECT_EQ(window.model.statusText, "Error opening file");
  // A file size limit makes the write fail part-way, as a full disk would.
  // The signal the limit raises is ignored for this save only, as the programs ignore it.
  const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 100;
  ::setrlimit(RLIMIT_FSIZE, &small);
  f.setSaveName(target);
  window.model.caption = "before";
  f.SaveBinFile();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, savedHandler);
  EXPECT_EQ(window.model.statusText,
            "Error writing file: the disk may be full; the old file is kept");
  EXPECT_EQ(window.model.caption, "before");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator{}),
            1);  // no temporary file left behind
  EXPECT_EQ(Read(target), "old content");
}

// A save replaces the contents and nothing else: links, permission bits, owner and hard links
// stay, a file that may not be written or a folder is refused, no temporary file is left.
TEST_F(Files, SavingKeepsWhatTheUserHad) {
  namespace fs = std::filesystem;
  rig->Select("AT89C2051");
  p.buffer.fill(0x5A);
  f.ownerCopier = [](const fs::path& from, const fs::path& to) {
    struct stat st {};
    ASSERT_EQ(::stat(from.c_str(), &st), 0);
    // As the program's copier: a user who may not give the file away keeps it.
    if (::chown(to.c_str(), st.st_uid, st.st_gid) != 0) return;
  };
  const bool root = ::geteuid() == 0;
  const std::string image(2048, '\x5A');
  struct Case {
    const char* name;
    std::function<std::string(test::TempDir&)> setUp;  // returns the path given to Save As
    const char* status;                                // the final status text
    std::function<void(test::TempDir&)> check;
    bool rootOnly = false, userOnly = false;
    int created = 0;  // names the save adds to the folder
  };
  auto writeFile = [](const fs::path& path, const std::string& text, fs::perms mode) {
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, mode);
  };
  const std::vector<Case> cases = {
      {"symlink",
       [&](test::TempDir& d) {
         writeFile(d.path() / "real.bin", "old", fs::perms(0640));
         fs::create_symlink("real.bin", d.path() / "link.bin");
         return d.file("link.bin");
       },
       "",
       [&](test::TempDir& d) {
         EXPECT_TRUE(fs::is_symlink(fs::symlink_status(d.path() / "link.bin")));
         EXPECT_EQ(Read(d.file("real.bin")), image);
       }},
      {"dangling symlink",
       [&](test::TempDir& d) {
         fs::create_symlink("new.bin", d.path() / "link.bin");
         return d.file("link.bin");
       },
       "",
       [&](test::TempDir& d) {
         EXPECT_TRUE(fs::is_symlink(fs::symlink_status(d.path() / "link.bin")));
         EXPECT_EQ(Read(d.file("new.bin")), image);
       },
       false, false, 1},
      {"0600 stays 0600",
       [&](test::TempDir& d) {
         writeFile(d.path() / "secret.bin", "old", fs::perms(0600));
         return d.file("secret.bin");
       },
       "",
       [&](test::TempDir& d) {
         EXPECT_EQ(fs::status(d.path() / "secret.bin").permissions(), fs::perms(0600));
         EXPECT_EQ(Read(d.file("secret.bin")), image);
       }},
      {"new file gets the umask mode", [&](test::TempDir& d) { return d.file("fresh.bin"); }, "",
       [&](test::TempDir& d) {
         const mode_t mask = ::umask(0);
         ::umask(mask);
         EXPECT_EQ(fs::status(d.path() / "fresh.bin").permissions(), fs::perms(0666 & ~mask));
       },
       false, false, 1},
      {"hard link is not split",
       [&](test::TempDir& d) {
         writeFile(d.path() / "a.bin", "old", fs::perms(0644));
         fs::create_hard_link(d.path() / "a.bin", d.path() / "b.bin");
         return d.file("a.bin");
       },
       "",
       [&](test::TempDir& d) {
         EXPECT_EQ(fs::hard_link_count(d.path() / "a.bin"), 2u);
         EXPECT_EQ(Read(d.file("b.bin")), image);
       }},
      {"long name", [&](test::TempDir& d) { return d.file(std::string(240, 'n') + ".bin"); }, "",
       [&](test::TempDir& d) { EXPECT_EQ(Read(d.file(std::string(240, 'n') + ".bin")), image); },
       false, false, 1},
      {"folder as target",
       [&](test::TempDir& d) {
         fs::create_directory(d.path() / "dir.bin");
         return d.file("dir.bin");
       },
       "Error opening file",
       [&](test::TempDir& d) { EXPECT_TRUE(fs::is_directory(d.path() / "dir.bin")); }},
      {"owner and group stay",
       [&](test::TempDir& d) {
         writeFile(d.path() / "theirs.bin", "old", fs::perms(0664));
         EXPECT_EQ(::chown(d.file("theirs.bin").c_str(), 65534, 65534), 0);
         return d.file("theirs.bin");
       },
       "",
       [&](test::TempDir& d) {
         struct stat st {};
         ASSERT_EQ(::stat(d.file("theirs.bin").c_str(), &st), 0);
         EXPECT_EQ(st.st_uid, 65534u);
         EXPECT_EQ(st.st_gid, 65534u);
       },
       true},
      // A file read-only for everyone is refused, also for root (as the Windows attribute is
      // for an administrator).
      {"read-only file is refused",
       [&](test::TempDir& d) {
         writeFile(d.path() / "ro.bin", "old", fs::perms(0444));
         return d.file("ro.bin");
       },
       "Error opening file", [&](test::TempDir& d) { EXPECT_EQ(Read(d.file("ro.bin")), "old"); }},
      // As root every other file may be written, as the plain open would: these need a user.
      {"a file its owner may not write is refused",
       [&](test::TempDir& d) {
         writeFile(d.path() / "gw.bin", "old", fs::perms(0464));
         return d.file("gw.bin");
       },
       "Error opening file", [&](test::TempDir& d) { EXPECT_EQ(Read(d.file("gw.bin")), "old"); },
       false, true},
      {"folder without room for a temporary file",
       [&](test::TempDir& d) {
         writeFile(d.path() / "in.bin", "old", fs::perms(0644));
         fs::permissions(d.path(), fs::perms(0555));
         return d.file("in.bin");
       },
       "",
       [&](test::TempDir& d) {
         EXPECT_EQ(Read(d.file("in.bin")), image);
         fs::permissions(d.path(), fs::perms(0755));
       },
       false, true},
  };
  for (const Case& c : cases) {
    if ((c.rootOnly && !root) || (c.userOnly && root)) continue;
    test::TempDir d;
    const std::string path = c.setUp(d);
    window.model.statusText.clear();
    const auto before = std::distance(fs::directory_iterator(d.path()), fs::directory_iterator{});
    f.Save(path, 1);
    EXPECT_EQ(window.model.statusText, c.status) << c.name;
    EXPECT_EQ(p.outcome.result, *c.status ? core::Result::Failed : core::Result::Succeeded)
        << c.name;
    c.check(d);
    const auto after = std::distance(fs::directory_iterator(d.path()), fs::directory_iterator{});
    EXPECT_EQ(after, before + c.created) << c.name << ": a temporary file was left behind";
  }
}

TEST_F(Files, RoundTripsThroughEveryFormat) {
  rig->Select("AT89S53");
  std::mt19937 random(7);
  for (std::size_t i = 0; i < p.state.bufferSize; ++i)
    p.buffer[i] = static_cast<std::uint8_t>(random());
  const core::ChipBuffer original = p.buffer;
  for (int entry : {1, 2, 3, 4}) {
    f.Save(dir.file("round"), entry);
    const std::string saved = window.model.saveFileName;
    p.buffer.fill(0);
    f.Load(saved);
    EXPECT_EQ(0, std::memcmp(p.buffer.data(), original.data(), p.state.bufferSize)) << entry;
    EXPECT_EQ(p.state.dataLength, p.state.bufferSize) << entry;
  }
}

}  // namespace
}  // namespace vantorelle::files

namespace vantorelle::files {
namespace {

// The readers on their own: a file into an image value, with no programmer or window behind
// it. A failure names its file and line, and what came before the failing record stays.
TEST_F(Files, ReadersFillAnImageValue) {
  struct Case {
    const char* name;
    const char* content;
    RecordRead (*read)(const std::string&, Image&);
    const char* failure;  // nullptr: the read succeeds
    std::size_t line;
    std::uint32_t dataEnd;
    std::size_t records;
  };
  const Case cases[] = {
      {"ok.hex", ":0200100001FFEE\n:00000001FF\n", ReadIntelHex, nullptr, 0, 0x12, 1},
      {"sum.hex", ":0100000011EE\n:0100010022DD\n:0100020033CA\n", ReadIntelHex,
       "Checksum Error reading Hexfile", 2, 1, 1},
      {"far.hex", ":020000040002F8\n:0100000011EE\n", ReadIntelHex,
       "Data at 0x20000 lies beyond the 128 KB buffer", 2, 0, 0},
      {"ok.s19", "S0030000FC\nS1050100AABB94\nS9030000FC\n", ReadSRecords, nullptr, 0, 0x102, 1},
      {"cut.s19", "S1050000AABB95\nS105000\n", ReadSRecords, "Error reading S Record file", 2, 2,
       1},
  };
  for (const Case& c : cases) {
    Image image;
    image.bytes[0x500] = 0x5A;  // cleared by every record reader but EEP's
    const std::string path = Write(c.name, c.content);
    const RecordRead read = c.read(path, image);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read.ok(), c.failure == nullptr);
    if (c.failure != nullptr) {
      ASSERT_TRUE(read.recordFailure);
      EXPECT_EQ(words::StatusText(read.recordFailure->status), c.failure);
      EXPECT_EQ(read.recordFailure->detail, path + ": line " + std::to_string(c.line));
    }
    EXPECT_EQ(image.dataEnd, c.dataEnd);
    EXPECT_EQ(image.dataRecords, c.records);
    EXPECT_EQ(image.bytes[0x500], 0xFF);
  }

  // EEP records lay their data over the image at the EEPROM's place and leave the data end.
  Image image;
  image.bytes[0] = 0x5A;
  image.dataEnd = 9;
  const RecordRead eep = ReadEep(Write("d.eep", ":0100000011EE\n"), image, 0x100);
  EXPECT_TRUE(eep.ok());
  EXPECT_EQ(image.bytes[0], 0x5A);
  EXPECT_EQ(image.bytes[0x100], 0x11);
  EXPECT_EQ(image.dataEnd, 0u);
  EXPECT_EQ(image.LoadedRuns({0, 0x200}).size(), 1u);

  // A file that does not open leaves the image as it was.
  image.bytes[0x100] = 0x22;
  const RecordRead missing = ReadIntelHex(dir.file("missing.hex"), image);
  ASSERT_TRUE(missing.openFailure);
  EXPECT_EQ(missing.openFailure->status.said, core::Said::FileOpenError);
  EXPECT_EQ(image.bytes[0x100], 0x22);

  // A binary file: its offsets are the addresses, its size is kept past the buffer.
  const BinaryRead bin =
      ReadBinary(Write("big.bin", std::string(core::ChipBufferSize + 5, 'A')), image);
  EXPECT_TRUE(bin.ok());
  EXPECT_EQ(image.dataEnd, core::ChipBufferSize);
  EXPECT_EQ(image.fileSize, core::ChipBufferSize + 5);
}

// The writers take bytes and give text that the readers read back to the same bytes, gaps and
// all when written from the loaded runs.
TEST_F(Files, WrittenTextReadsBackToTheSameImage) {
  Image source;
  for (std::uint32_t a = 0x10; a < 0x30; ++a) source.bytes[a] = static_cast<std::uint8_t>(a * 7);
  for (std::uint32_t a = 0x1FFF0; a < 0x20000; ++a) source.bytes[a] = static_cast<std::uint8_t>(a);
  std::fill_n(source.loaded.begin() + 0x10, 0x20, true);
  std::fill_n(source.loaded.begin() + 0x1FFF0, 0x10, true);
  const std::vector<Range> runs = source.LoadedRuns({0, 0x20000});
  ASSERT_EQ(runs.size(), 2u);
  const std::string hex = IntelHexText(source.bytes, {0, 0x20000}, &runs);
  const std::string srec = SRecordText(source.bytes, {0, 0x20000}, &runs);
  EXPECT_EQ(srec.substr(0, 2), "S2");  // more than 64 KB: three address bytes
  for (const auto& [name, text, read] :
       {std::tuple{"back.hex", hex, &ReadIntelHex}, std::tuple{"back.s2", srec, &ReadSRecords}}) {
    Image back;
    EXPECT_TRUE(read(Write(name, text), back).ok()) << name;
    EXPECT_EQ(back.bytes, source.bytes) << name;
    EXPECT_EQ(back.LoadedRuns({0, 0x20000}).size(), 2u) << name;
    EXPECT_EQ(back.dataEnd, 0x20000u) << name;
  }
}

}  // namespace
}  // namespace vantorelle::files
