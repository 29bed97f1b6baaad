// One chip of a production run on an emulated board, as every front end runs it: which chips
// the signature check refuses, when a chip takes a number, and what reaches the chip.
#include "line/chip_run.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/host.h"
#include "sim/board_emulator.h"
#include "sim/emulated_port.h"
#include "support/temp_dir.h"

namespace vantorelle::line {
namespace {

// An emulated board with an AT89C2051 chosen and an image of zeros, and a run that numbers its
// chips into field from first on, in a serial file of its own.
struct Socket {
  explicit Socket(sim::BoardFaults faults, const char* field = "0x7F0,2",
                  std::uint64_t first = 1000)
      : board(faults) {
    session.ChooseChip(*core::FindChip("AT89C2051"));
    session.ClearBuffer(0x00);
    setup.serial = ParseSerialField(field);
    setup.serialFile = dir.file("next.txt");
    setup.first = first;
  }
  core::VirtualClock clock;
  core::NullHost host;
  sim::BoardEmulator board;
  sim::EmulatedPort port{clock, board};
  commands::ChipSession session{host, clock, port.line()};
  test::TempDir dir;
  LineRunSetup setup;
};

TEST(ChipRun, TheSignatureDecidesAndANumberIsTakenOnlyForAChipToWrite) {
  struct Case {
    const char* name;
    std::optional<std::string> signature;  // what the socket answers; none: the chosen chip
    sim::BoardFaults faults;
    bool checkSignature, stop;
    ChipEnd end;
    SocketChip socket;
    bool numbered;  // the chip took the run's number
    bool written;   // the image (and its number) reached the chip
  };
  using enum ChipEnd;
  using enum SocketChip;
  const Case cases[] = {
      {"the chosen chip", std::nullopt, {}, true, false, Written, Chosen, true, true},
      {"an empty socket", "FFFFFF", {}, true, false, SocketRefused, Empty, false, false},
      {"a chip turned round", "000000", {}, true, false, SocketRefused, Empty, false, false},
      {"another chip", "1E51FF", {}, true, false, SocketRefused, Other, false, false},
      {"another chip, not checked", "1E51FF", {}, false, false, Written, Unread, true, true},
      {"a stop after the check", std::nullopt, {}, true, true, Stopped, Chosen, false, false},
      {"an erase the board refuses",
       std::nullopt,
       {.eraseFail = true},
       true,
       false,
       EraseFailed,
       Chosen,
       true,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Socket s(c.faults);
    s.board.signature = c.signature;
    LineRun run;
    ASSERT_FALSE(run.open(s.setup));
    ChipPlan plan;
    plan.checkSignature = c.checkSignature;
    plan.erase = true;
    plan.stopRequested = [&] { return c.stop; };
    std::optional<std::uint64_t> said;
    plan.numbered = [&](std::uint64_t n) { said = n; };
    const ChipRun r = RunChip(s.session, &run, &*s.setup.serial, "socket 1", plan);
    EXPECT_EQ(r.end, c.end);
    EXPECT_EQ(r.socket.chip, c.socket);
    EXPECT_EQ(r.serial.has_value(), c.numbered);
    EXPECT_EQ(said, r.serial);
    EXPECT_EQ(run.peek(), c.numbered ? 1001u : 1000u);
    if (c.written) {
      EXPECT_TRUE(s.session.outcome().succeeded());
      EXPECT_EQ(s.board.flash()[0x000], 0x00);
      EXPECT_EQ(s.board.flash()[0x7F0], 0xE8);  // 1000, little-endian
      EXPECT_EQ(s.board.flash()[0x7F1], 0x03);
    } else {
      EXPECT_EQ(s.board.flash()[0x000], 0xFF) << "the chip was written";
    }
  }
}

TEST(ChipRun, ANumberWhoseFieldLiesOutsideTheChipIsNotTaken) {
  Socket s({}, "0xFF0,4", 7);  // past the AT89C2051's 2048 bytes
  LineRun run;
  ASSERT_FALSE(run.open(s.setup));
  const ChipRun r = RunChip(s.session, &run, &*s.setup.serial, "socket 1", {});
  EXPECT_EQ(r.end, ChipEnd::NoNumber);
  ASSERT_TRUE(r.numberFailure);
  EXPECT_EQ(run.peek(), 7u);
  EXPECT_EQ(s.board.flash()[0x000], 0xFF);
}

}  // namespace
}  // namespace vantorelle::line
