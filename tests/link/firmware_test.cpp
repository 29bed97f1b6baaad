// The board's firmware is not ours: where the protocol leaves an answer open, every choice a
// firmware may have made must work, and a connection without a stream left open sends exactly
// the protocol's bytes.
#include <gtest/gtest.h>

#include <string>

#include "sim/fault_options.h"
#include "support/rig.h"

namespace vantorelle::link {
namespace {

using commands::ChipCommands;
using sim::BoardFaults;
using sim::FirmwareChoices;
using test::MakeRig;

// Every combination of the five choices, by the bits of i.
FirmwareChoices Combination(int i) {
  return {.unknownSilent = (i & 1) != 0,
          .eraseVerdictAlone = (i & 2) != 0,
          .lockAfterReply = (i & 4) != 0,
          .escapeNeverLapses = (i & 8) != 0,
          .restCollects = (i & 16) != 0};
}

std::string Describe(const FirmwareChoices& f) {
  std::string text;
  text += f.unknownSilent ? "unknown=silent " : "unknown=answer ";
  text += f.eraseVerdictAlone ? "erase=alone " : "erase=reply ";
  text += f.lockAfterReply ? "lock=reply " : "lock=alone ";
  text += f.escapeNeverLapses ? "escape=never " : "escape=lapse ";
  text += f.restCollects ? "rest=collect" : "rest=ignore";
  return text;
}

TEST(Firmware, EveryOperationAgainstEveryChoice) {
  struct Operation {
    const char* name;
    core::Outcome (ChipCommands::*handler)();
    const char* status;
  };
  const Operation operations[] = {
      {"erase", &ChipCommands::Erase, "Device Erase OK"},
      {"blank", &ChipCommands::CheckBlank, "Device Blank OK"},
      {"program", &ChipCommands::Program, "Device Program DATA and LockBit OK"},
      {"verify", &ChipCommands::Verify, "Device Verify OK"},
      {"read", &ChipCommands::Read, "Chip read OK"},
      {"id", &ChipCommands::ReadId, "Communicate Vantorelle OK"},
      {"lock", &ChipCommands::WriteLock, "Device LockBit OK"},
      {"version", &ChipCommands::QueryVersion, "Communicate Vantorelle OK"},
  };
  for (int i = 0; i < 32; ++i) {
    const FirmwareChoices firmware = Combination(i);
    // One board, one program: the operations in the order a user runs them on one chip.
    auto rig = MakeRig({.firmware = firmware});
    rig->Select("AT89C1051");
    rig->board.flash()[7] = 0x00;  // not blank until erased
    for (std::uint32_t a = 0; a < 1024; ++a) rig->p.buffer[a] = static_cast<std::uint8_t>(a * 31);
    rig->p.buffer[9] = 0xA5;
    rig->p.state.dataLength = 1024;
    for (const Operation& op : operations) {
      rig->port.clearSent();
      // Locked last: mode 2 makes the chip read as 0xFF.
      rig->p.SetLockMode(std::string(op.name) == "lock" ? 2 : 0);
      (rig->cmd.*op.handler)();
      const std::string what = Describe(firmware) + " / " + op.name;
      EXPECT_TRUE(rig->p.outcome.succeeded()) << what << ": " << rig->window.model.statusText;
      EXPECT_EQ(rig->window.model.statusText, op.status) << what;
      // A normal connection starts with the resynchronising line feeds: no marker.
      EXPECT_EQ(rig->port.sentText().substr(0, 5), "\n\n\n\nV") << what;
    }
    EXPECT_EQ(rig->board.lockMode(), 2) << Describe(firmware);
    EXPECT_EQ(rig->window.model.idPanel.edDeviceName, " AT89C1051") << Describe(firmware);
  }
}

// The erase's answer, as a firmware may give it, at every delay between its bytes: a reply
// that announces a verdict ('w') and then the verdict, waited for as long as the chip's erase
// may take (two seconds); the verdict alone, taken once no second byte came within twice the
// read time-out; a reply that is no verdict and nothing after it, or nothing at all, is no
// success.
TEST(Firmware, EraseVerdicts) {
  struct Case {
    const char* answer;
    const char* status;      // with the second byte within every bound
    const char* statusLate;  // with the second byte past the bound that applies to it
  };
  const char* kNone = "No answer from the board to Erase";
  const Case cases[] = {
      {"wa", "Device Erase OK", kNone},
      {"wf", "Device Erase Fail", kNone},
      {"wx", "Device Erase Fail: the board answered 0x78", kNone},
      {"w", kNone, kNone},
      {"", kNone, kNone},
      {"a", "Device Erase OK", "Device Erase OK"},  // the verdict alone
      {"f", "Device Erase Fail", "Device Erase Fail"},
      // Accepted, then failed: within twice the read time-out the second byte is the verdict;
      // later, the first one was (the board judged at once).
      {"af", "Device Erase Fail", "Device Erase OK"},
      {"fa", "Device Erase OK", "Device Erase Fail"},
  };
  // A bound is kept to the read that ends it: a byte up to one read time-out or two past it
  // may still be taken, so the late delays lie beyond that.
  struct Delay {
    std::int64_t ms;
    bool afterReplyInTime;    // within the two seconds a 'w' announces
    bool afterVerdictInTime;  // within the 100 ms after an 'a' or 'f'
  };
  const Delay delays[] = {{20, true, true},     {90, true, true},     {300, true, false},
                          {1010, true, false},  {1200, true, false},  {1900, true, false},
                          {2300, false, false}, {2500, false, false}, {5000, false, false}};
  for (const Case& c : cases) {
    for (const Delay& d : delays) {
      auto rig =
          MakeRig({.eraseAnswer = std::string(c.answer), .eraseAnswerGapNs = d.ms * 1'000'000});
      rig->Select("AT89C2051");
      rig->cmd.Erase();
      const bool announced = c.answer[0] == 'w';
      const bool inTime = announced ? d.afterReplyInTime : d.afterVerdictInTime;
      const char* status = inTime ? c.status : c.statusLate;
      const std::string what = std::string(c.answer) + " " + std::to_string(d.ms) + " ms";
      EXPECT_EQ(rig->window.model.statusText, status) << what;
      const bool ok = std::string_view(status) == "Device Erase OK";
      EXPECT_EQ(rig->p.outcome.result, ok ? core::Result::Succeeded : core::Result::Failed) << what;
    }
  }
}

// A board answering a line feed at rest ends the note of a stream left open; without that
// answer (a pulled cable) the note stays for the next connection.
TEST(Firmware, TheStreamNoteLastsUntilTheBoardIsSeenAtRest) {
  auto rig = MakeRig();
  rig->Select("AT89C2051");
  rig->p.state.dataLength = 16;
  rig->port.noteStream(StreamNote::Open);
  rig->board.faults().silent = true;  // the cable is still out
  rig->cmd.Read();
  EXPECT_EQ(rig->port.sentText().substr(0, 2), std::string("\xA5\0", 2));
  EXPECT_EQ(rig->port.streamNote(), StreamNote::Open);
  rig->board.faults().silent = false;  // plugged in again
  rig->port.clearSent();
  rig->cmd.Read();
  EXPECT_EQ(rig->window.model.statusText, "Chip read OK");
  EXPECT_EQ(rig->port.sentText().substr(0, 2), std::string("\xA5\0", 2));
  EXPECT_EQ(rig->port.streamNote(), StreamNote::None);
  rig->port.clearSent();
  rig->cmd.Program();
  EXPECT_EQ(rig->window.model.statusText, "Device Program DATA and LockBit OK");
  EXPECT_EQ(rig->port.sentText().find(std::string("\xA5\0\n\n\n\nV", 7)), std::string::npos);
  EXPECT_EQ(rig->port.streamNote(), StreamNote::None);
}

// More than one byte for one request inside a stream (line noise, a second program on the
// port) fails the operation, naming the surplus; the chip is not blamed.
TEST(Firmware, SurplusInsideAStreamFails) {
  struct Case {
    const char* name;
    core::Outcome (ChipCommands::*handler)();
    std::uint64_t floodAfter;
  };
  const Case cases[] = {
      {"read", &ChipCommands::Read, 200},
      {"read, after its last byte", &ChipCommands::Read, 2048},
      {"verify", &ChipCommands::Verify, 200},
      {"blank", &ChipCommands::CheckBlank, 200},
      {"program", &ChipCommands::Program, 200},
  };
  for (const Case& c : cases) {
    const bool read = c.handler == &ChipCommands::Read;
    auto rig = MakeRig({.floodAfter = c.floodAfter});
    rig->Select("AT89C2051");
    rig->p.buffer.fill(0xFF);  // as the chip
    rig->p.state.dataLength = read ? 0 : 2048;
    (rig->cmd.*c.handler)();
    EXPECT_EQ(rig->p.outcome.result, core::Result::Failed) << c.name;
    EXPECT_EQ(rig->p.outcome.cause, core::Cause::Surplus) << c.name;
    EXPECT_EQ(rig->window.model.statusText.find("The board sent more than was asked"), 0u)
        << c.name << ": " << rig->window.model.statusText;
    EXPECT_EQ(rig->p.state.dataLength, read ? 0u : 2048u) << c.name;
  }
}

// The emulator's options take only what they can mean: no sign, no number past its range.
TEST(Firmware, FaultAndChoiceOptions) {
  const std::pair<const char*, bool> faults[] = {
      {"late-verdict=80", true},
      {"late-verdict", true},
      {"late-verdict=9223372036855", false},  // would overflow in nanoseconds
      {"reply-delay=-1", false},
      {"stop-after=-5", false},
      {"refuse-byte=0xFFFF", true},
      {"refuse-byte=0x10000", false},  // past the flash
      {"flood=200", true},
      {"silent=1", false},
      {"silent", true},
      {"unknown", false},
  };
  for (const auto& [option, ok] : faults) {
    sim::BoardFaults f;
    EXPECT_EQ(sim::ApplyFault(option, f), ok) << option;
  }
  sim::FirmwareChoices choices;
  EXPECT_TRUE(sim::ApplyFirmwareChoice("escape=never", choices));
  EXPECT_TRUE(choices.escapeNeverLapses);
  EXPECT_FALSE(sim::ApplyFirmwareChoice("escape=sometimes", choices));
  EXPECT_TRUE(sim::ApplyFirmwareChoice("strict", choices));
  EXPECT_TRUE(choices.unknownSilent && choices.eraseVerdictAlone && choices.lockAfterReply &&
              choices.restCollects);
}

}  // namespace
}  // namespace vantorelle::link
