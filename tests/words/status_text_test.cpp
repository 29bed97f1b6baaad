// The status line's words for what the rooms below say.
#include "words/status_text.h"

#include <gtest/gtest.h>

namespace vantorelle::words {
namespace {

using core::Said;
using core::Status;

TEST(StatusText, EachMessageInItsWordsWithWhatItNames) {
  Status difference(Said::Difference, std::uint64_t{0x234});
  difference.chipByte = 0xFF;
  difference.bufferByte = 0x12;
  const std::pair<Status, const char*> cases[] = {
      {Said::Verified, "Device Verify OK"},
      {Said::ProgrammedAndLocked, "Device Program DATA and LockBit OK"},
      {{Said::CannotOpenPort, "COM 3"}, "Can not Open port COM 3"},
      {{Said::StreamStopped, std::uint64_t{0x1F}},
       "No answer from the board at address 0x00001F: operation stopped"},
      {{Said::Surplus, std::uint64_t{0x800}},
       "The board sent more than was asked at address 0x000800: operation stopped"},
      {{Said::NoAnswerTo, "Erase"}, "No answer from the board to Erase"},
      {{Said::OutOfTurn, "a status request"},
       "The board answered out of turn before a status request: operation stopped"},
      {{Said::CancelledBeforeWriting, "erased"}, "Process Cancelled: nothing was erased"},
      {difference, " Error at 0x000234  Chip = 0xFF  buffer = 0x12"},
      {{Said::EraseAnswered, std::uint64_t{0x7A}}, "Device Erase Fail: the board answered 0x7A"},
      {{Said::DataBeyondBuffer, std::uint64_t{0x1FFFF}},
       "Data at 0x1FFFF lies beyond the 128 KB buffer"},
      {{Said::MoveRefused, std::uint64_t{0x1FFFF}},
       "Move refused: the block must lie inside the buffer (0x0 to 0x1FFFF)"},
      {Status::Verbatim("Move Data(buffer) A to B address OK"),
       "Move Data(buffer) A to B address OK"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(StatusText(status), text);
  EXPECT_EQ(Caption(core::ChipWork::BlankCheck), "Check Blank chip");
  EXPECT_EQ(Caption(core::ChipWork::Erase), "erasing chip");
}

// Every message has words of its own: none falls through to an empty text.
TEST(StatusText, NoMessageIsLeftWithoutWords) {
  for (int i = static_cast<int>(Said::SelectDevice); i <= static_cast<int>(Said::DiskFull); ++i)
    EXPECT_FALSE(StatusText(Status(static_cast<Said>(i), "")).empty()) << i;
}

}  // namespace
}  // namespace vantorelle::words
