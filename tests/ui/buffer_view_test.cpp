/*
 * Checks the text and row counts of the buffer grids, computed from the programmer state and
 * buffer alone; one state runs through the test, so the AVR checks still use the 1024-byte size.
 */
#include "ui/buffer_view.h"

#include <gtest/gtest.h>

namespace vantorelle::ui {
namespace {

using core::ChipBuffer;
using core::FamilyAvr;
using core::ProgrammerState;

TEST(BufferView, RowCountsAndCells) {
  ProgrammerState s;
  ChipBuffer buffer{};
  struct Case {
    std::uint32_t size;
    int rows;
  };
  // Sixteen bytes a row plus the header, never under 29: 464 / 16 + 1 = 30.
  for (const Case c :
       {Case{0, 29}, Case{448, 29}, Case{464, 30}, Case{1024, 65}, Case{2048, 129}, Case{4096, 257},
        Case{8192, 513}, Case{10240, 641}, Case{12288, 769}, Case{20480, 1281}}) {
    s.bufferSize = c.size;
    EXPECT_EQ(HexGridRowCount(s), c.rows) << c.size;
  }
  s.bufferSize = 1024;
  // Row 0 is the header, so row 64 starts at 63 * 16 = 0x3F0 and row 65 is past the end.
  EXPECT_EQ(HexGridCellText(s, buffer, 64, 0), "$0003F0");
  EXPECT_EQ(HexGridCellText(s, buffer, 65, 0), "");
  EXPECT_EQ(HexGridCellText(s, buffer, 2, 0), "$000010");
  EXPECT_EQ(HexGridCellText(s, buffer, 11, 0), "$0000A0");
  buffer[0] = 0x20;
  buffer[1] = 0x7E;
  buffer[2] = 0x7F;
  buffer[3] = 0x80;
  buffer[4] = 0xFF;
  buffer[5] = 'A';
  EXPECT_EQ(HexGridCellText(s, buffer, 1, 5), "FF");
  // A space shows as a dot, but 0x7F passes through unchanged.
  EXPECT_EQ(HexGridCellText(s, buffer, 1, 17).substr(0, 7), ".~\x7f..A.");
  EXPECT_EQ(HexGridHeader(s, 0), "Offset");
  EXPECT_EQ(HexGridHeader(s, 11), "A");
  EXPECT_EQ(HexGridHeader(s, 17), "    Ascii");

  s.familyCode = FamilyAvr;
  EXPECT_EQ(HexGridRowCount(s), 6);
  EXPECT_EQ(HexGridHeader(s, 0), " Data");
  EXPECT_EQ(HexGridCellText(s, buffer, 1, 0), "");
  EXPECT_EQ(ProgGridRowCount(s), 1024 / 8 + 1);
  buffer[0] = 0xFF;
  buffer[1] = 0x00;
  // Words are stored low byte first.
  EXPECT_EQ(ProgGridCellText(s, buffer, 1, 1), "00FF");
  EXPECT_EQ(ProgGridCellText(s, buffer, 2, 0), "$000008");
}

}  // namespace
}  // namespace vantorelle::ui
