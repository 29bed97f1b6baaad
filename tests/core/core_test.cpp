/*
 * Checks the core's calculations and a Programmer's state against worked values. The checksum,
 * catalogue and hex tests call free functions; the others take a rig that joins a Programmer to a
 * window, act on either one, and look for the result in the state, the buffer and the window's
 * model. Within a test the steps build on each other: later expectations rest on the chip, data
 * length or field texts set earlier, so their order matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/checksum.h"
#include "core/device_catalogue.h"
#include "core/format.h"
#include "support/rig.h"

namespace vantorelle::core {
namespace {

using test::MakeRig;

// Entry 0 is the sum of the bytes modulo 65536: 97 + 98 + 99 = 294 = 0x0126. Entries 1 and 2 give
// the CRC-32, with a leading space.
TEST(Checksum, WorkedValues) {
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(ChecksumText(abc, 0), "0x0126");
  const std::uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  // The well-known check value of CRC-32 for the digits 1 to 9.
  EXPECT_EQ(Crc32(digits), 0xCBF43926u);
  EXPECT_EQ(ChecksumText(digits, 1), " 0xCBF43926");
  EXPECT_EQ(ChecksumText(digits, 2), " 0xCBF43926");  // the blank entry is CRC-32 too
  // 4096 * 255 = 1044480, and taking off 15 * 65536 leaves 61440 = 0xF000.
  std::vector<std::uint8_t> ff(4096, 0xFF);
  EXPECT_EQ(ChecksumText(ff, 0), "0xF000");
  EXPECT_EQ(ChecksumText({}, 0), "0x0000");
  EXPECT_EQ(ChecksumText({}, 1), " 0x00000000");
  std::vector<std::uint8_t> wrap(300, 0xFF);  // 76500 wraps modulo 65536
  EXPECT_EQ(ChecksumText(wrap, 0), "0x2AD4");
}

// The chip rows agree with themselves: each size command names the chip's last address (the
// AT89S8252's "SIZE7FF" is the one the board expects instead of its 10 KiB), the chip type
// follows the package, no two chips answer with one signature, and lock mode 3 is offered
// exactly by the 40-pin chips.
TEST(Catalogue, RowsAgree) {
  std::vector<SignatureCodes> signatures;
  for (const ChipRow& chip : Mcs51Chips()) {
    SCOPED_TRACE(std::string(chip.caption));
    // The command carries the last address, one less than the size: SIZE03FF stands for 1024
    // bytes.
    const auto last = SizeCommandValue(chip.sizeCommand);
    ASSERT_TRUE(last.has_value());
    if (chip.caption == "AT89S8252")
      EXPECT_EQ(*last, 0x7FFu);
    else
      EXPECT_EQ(*last + 1, chip.bufferSize);
    // "051" is found in AT89C2051 but not in AT89C51, where a letter stands before the 51.
    const bool twentyPin = chip.caption.find("051") != std::string_view::npos;
    EXPECT_EQ(chip.deviceCommand, twentyPin                           ? "D1051\n"
                                  : chip.caption.starts_with("AT89S") ? "D53\n"
                                                                      : "D51\n");
    EXPECT_EQ(chip.highestLockMode, twentyPin ? 2 : 3);
    EXPECT_EQ(chip.family, FamilyMcs51);
    EXPECT_EQ(chip.signature.manufacturer, 0x1E);
    // Counted before this chip's own signature is added, or each chip would find itself.
    EXPECT_EQ(std::count(signatures.begin(), signatures.end(), chip.signature), 0);
    signatures.push_back(chip.signature);
    // Chips may share a tag, as AT89C1051 and AT89C1051U share 121, so a lookup by tag gives the
    // first of them. A signature leads back to the very row.
    EXPECT_EQ(FindChipByTag(chip.tag)->caption, FirstCaptionForTag(chip.tag));
    EXPECT_EQ(FindChipBySignature(chip.signature)->caption, chip.caption);
  }
  EXPECT_EQ(signatures.size(), 9u);
  // The lookup ignores case and also finds a disabled chip.
  EXPECT_FALSE(FindChip("at89c55wd")->enabled);
  EXPECT_EQ(FindChip("AT89C1051U")->tag, 121);
  EXPECT_EQ(FirstCaptionForTag(121), "AT89C1051");
  EXPECT_EQ(FirstCaptionForTag(999), "");
  EXPECT_FALSE(FindChipByTag(999));
  // In turn: no digits, no line end, digits that are not hexadecimal, another command, and nine
  // digits, more than 32 bits hold.
  for (const char* bad : {"SIZE\n", "SIZE0FFF", "SIZEXYZ\n", "LOCK1\n", "SIZE123456789\n"})
    EXPECT_FALSE(SizeCommandValue(bad)) << bad;
}

TEST(Selection, SetsStateAndLockOptions) {
  auto rig = MakeRig();
  auto& p = rig->p;
  auto& window = rig->window;
  // Planted so that the checks below can tell that choosing a chip leaves both alone.
  p.state.dataLength = 77;
  p.buffer[0] = 0x42;
  rig->Select("AT89C1051U");
  EXPECT_EQ(p.state.bufferSize, 1024u);
  EXPECT_EQ(p.state.deviceCommand, "D1051\n");
  EXPECT_EQ(p.state.sizeCommand, "SIZE03FF\n");
  EXPECT_EQ(window.model.edDevice, "AT89C1051U");
  EXPECT_EQ(p.state.familyCode, 39u);
  EXPECT_TRUE(p.state.serialMode);
  EXPECT_EQ(p.state.dataLength, 77u);  // the buffer and its length are untouched
  EXPECT_EQ(p.buffer[0], 0x42);
  EXPECT_TRUE(window.model.pMCS51SettingVisible);
  // The window shows the last offset, 1024 - 1 = 0x3FF.
  EXPECT_EQ(window.model.edBuffer, " 0x3FF");

  rig->Select("AT89S8252");
  EXPECT_EQ(p.state.bufferSize, 10240u);
  EXPECT_EQ(p.state.sizeCommand, "SIZE7FF\n");

  // Mode 3 is more than the AT89C2051 offers, and choosing that chip drops the mode to 0, not to
  // its highest, 2.
  p.SetLockMode(3);
  rig->Select("AT89C2051");
  EXPECT_EQ(p.state.lockMode, 0);
  EXPECT_EQ(window.model.lockRadioChecked, 0);
  EXPECT_FALSE(window.model.rbLock123Enabled);
  rig->Select("AT89C51");
  EXPECT_TRUE(window.model.rbLock123Enabled);

  // An unknown tag keeps the size and the size command, and the device command is "D51\n".
  p.SelectDevice(999, "");
  // Both values are left from the AT89C51 chosen just before.
  EXPECT_EQ(p.state.bufferSize, 4096u);
  EXPECT_EQ(p.state.sizeCommand, "SIZE0FFF\n");
  EXPECT_EQ(p.state.deviceCommand, "D51\n");
  // The disabled entry cannot be chosen from the menu.
  p.ChooseChip(*FindChip("AT89C55WD"));
  // Still the tag of the step before, so the choice changed nothing.
  EXPECT_EQ(p.state.deviceTag, 999);
}

TEST(Buffer, ClearInvertSwap) {
  auto rig = MakeRig();
  auto& p = rig->p;
  auto& window = rig->window;
  // Sixteen different bytes, 0x00, 0x11 up to 0xFF, so a swapped or inverted byte cannot pass for
  // its neighbour.
  for (std::size_t i = 0; i < 16; ++i) p.buffer[i] = static_cast<std::uint8_t>(i * 17);
  const ChipBuffer before = p.buffer;
  p.state.dataLength = 10;
  p.InvertData();
  EXPECT_EQ(p.buffer[1], 0xEE);
  EXPECT_EQ(p.buffer[10], before[10]);  // beyond dataLength: untouched
  p.InvertData();
  EXPECT_EQ(p.buffer, before);
  p.SwapBytePairs();
  p.SwapBytePairs();
  EXPECT_EQ(p.buffer, before);

  // An odd length is rounded up to a whole pair: offset 5 lies outside the 5 data bytes, yet it
  // trades places with offset 4.
  p.state.dataLength = 5;  // pairs (0,1), (2,3), (4,5)
  p.SwapBytePairs();
  EXPECT_EQ(p.buffer[4], before[5]);
  EXPECT_EQ(p.buffer[5], before[4]);
  EXPECT_EQ(p.buffer[6], before[6]);

  window.model.caption = "x";
  p.ClearBuffer(0x00);
  // The last byte of the 128 KB: clearing fills the whole buffer, not just the data, and leaves
  // the data length as it was.
  EXPECT_EQ(p.buffer[131071], 0x00);
  EXPECT_EQ(window.model.caption, CaptionPrefix);
  EXPECT_EQ(p.state.dataLength, 5u);
  p.ClearBuffer(0xFF);
  EXPECT_EQ(p.buffer[0], 0xFF);
}

TEST(Status, MessageKindsAndWinstat) {
  auto rig = MakeRig();
  auto& p = rig->p;
  auto& window = rig->window;
  struct Case {
    MessageKind kind;
    ui::Rgb colour;
    bool sound;
  };
  for (const Case c :
       {Case{MessageKind::Warning, ui::clRed, true}, Case{MessageKind::Done, ui::clBlack, true},
        Case{MessageKind::Info, ui::clBlue, false}}) {
    // Emptied for each case, so that the count below is this message's alone.
    rig->host.sounds.clear();
    const int repaints = rig->host.repaints;
    p.Message(Status::Verbatim("text"), c.kind);
    EXPECT_EQ(window.model.statusColour, c.colour) << static_cast<int>(c.kind);
    EXPECT_EQ(rig->host.sounds.size(), c.sound ? 1u : 0u) << static_cast<int>(c.kind);
    EXPECT_GT(rig->host.repaints, repaints);
  }
  p.winstat();
  // The last offset is the size minus one, and for a size of 0 that wraps to 0xFFFFFFFF in 32
  // bits.
  EXPECT_EQ(window.model.edBuffer, " 0xFFFFFFFF");
  EXPECT_EQ(window.model.edChecksum, "0x0000");
  EXPECT_FALSE(window.model.pMCS51SettingVisible);
  EXPECT_FALSE(window.model.sbLockBit);
  EXPECT_FALSE(window.model.sbRdLB);
  EXPECT_EQ(window.model.statusText, "text");  // winstat never writes the status line

  p.SetProcessGauge(ChipWork::Read, 2048);
  EXPECT_EQ(window.model.progress.barColour, ui::clBlack);
  EXPECT_TRUE(window.model.progress.panelVisible);
  EXPECT_EQ(window.model.statusText, "Reading Chip");
  EXPECT_EQ(window.model.progress.maxValue, 2048u);
  // A new operation's gauge withdraws the request, so a cancel meant for one operation does not
  // stop the next.
  p.RequestCancel();
  EXPECT_TRUE(p.state.cancelRequested);
  p.SetProcessGauge(ChipWork::Erase, 1);
  EXPECT_EQ(window.model.progress.barColour, ui::clRed);
  EXPECT_FALSE(p.state.cancelRequested);
  // winstat picks the settings panel by the family code, and it also hides the progress panel.
  p.state.familyCode = 14;
  p.winstat();
  EXPECT_TRUE(window.model.pAVRsettingVisible);
  EXPECT_FALSE(window.model.progress.panelVisible);
}

TEST(MoveBlock, FieldsAndOverlap) {
  auto rig = MakeRig();
  auto& p = rig->p;
  auto& window = rig->window;
  // Mixing in the high byte makes equal offsets of neighbouring pages differ: 0x100 holds 0x01,
  // 0x200 holds 0x02. A copy from the wrong page would show.
  for (std::size_t i = 0; i < 0x300; ++i) p.buffer[i] = static_cast<std::uint8_t>(i ^ (i >> 8));
  const ChipBuffer original = p.buffer;

  window.OpenMovePanel();
  window.EditMoveField(1, "100");
  window.EditMoveField(2, "0x180");
  // The number is read up to the first character that is no hex digit and is taken over while
  // typing; the text is rewritten only when the field is left.
  window.EditMoveField(3, "12G");
  EXPECT_EQ(window.model.move.size, 0x12u);
  window.LeaveMoveField(3);
  EXPECT_EQ(window.model.move.edSizeMove, "0x12");
  window.EditMoveField(3, "");  // keeps the previous value
  window.LeaveMoveField(3);
  EXPECT_EQ(window.model.move.edSizeMove, "0x12");
  window.EditMoveField(3, " 100");

  // The source 0x100 to 0x1FF and the target 0x180 to 0x27F share 0x180 to 0x1FF. Copied from the
  // front, those bytes would be overwritten before they are read.
  window.MoveBlock();  // downward copy over the overlap
  EXPECT_EQ(0, std::memcmp(&p.buffer[0x180], &original[0x100], 0x100));
  EXPECT_FALSE(window.model.move.visible);
  EXPECT_EQ(window.model.statusText, "Move Data(buffer) A to B address OK");

  p.buffer = original;
  window.EditMoveField(1, "180");
  window.EditMoveField(2, "100");
  window.MoveBlock();  // upward copy
  EXPECT_EQ(0, std::memcmp(&p.buffer[0x100], &original[0x180], 0x100));

  // Blocks reaching past the buffer, also through 32-bit overflow, are refused whole.
  struct Range {
    const char *a, *b, *size;
  };
  // The first two end one byte past the buffer, at 0x20001. In the others the sum wraps in 32
  // bits, 0xFFFFFFFF + 2 to 1 and 0x10 + 0xFFFFFFF0 to 0, and would look small enough.
  for (const Range r : {Range{"1FF00", "0", "101"}, Range{"0", "1FFFF", "2"},
                        Range{"FFFFFFFF", "0", "2"}, Range{"0", "10", "FFFFFFF0"}}) {
    p.buffer = original;
    window.OpenMovePanel();
    window.EditMoveField(1, r.a);
    window.EditMoveField(2, r.b);
    window.EditMoveField(3, r.size);
    window.MoveBlock();
    EXPECT_EQ(p.buffer, original) << r.a << " " << r.b << " " << r.size;
    EXPECT_EQ(window.model.statusKind, core::MessageKind::Warning);
  }
  // Size 0: nothing copied, still the success message.
  window.EditMoveField(3, "0");
  window.MoveBlock();
  EXPECT_EQ(window.model.statusText, "Move Data(buffer) A to B address OK");
  window.CloseMovePanel();
  window.OpenMovePanel();
  EXPECT_EQ(window.model.move.edAdrs_B, "10");  // the fields keep their texts
}

// Leading blanks and a 0x prefix are skipped, and reading stops at the first character that is no
// hex digit. A bare "0X" still counts as 0, while a text without a leading digit gives no value,
// which differs from 0.
TEST(ScanHex, InputConversionRules) {
  EXPECT_EQ(ScanHex("12G"), 0x12u);
  EXPECT_EQ(ScanHex("  0x1f"), 0x1Fu);
  EXPECT_EQ(ScanHex("0X"), 0u);
  EXPECT_EQ(ScanHex(""), std::nullopt);
  EXPECT_EQ(ScanHex("G1"), std::nullopt);
}

}  // namespace
}  // namespace vantorelle::core
