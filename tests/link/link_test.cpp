#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>

#include "core/chip_id_table.h"
#include "platform/steady_clock.h"
#include "support/rig.h"

namespace vantorelle::link {

using commands::ChipCommands;
using sim::BoardFaults;
namespace {

using test::MakeRig;

// Every connection starts with the end-of-data marker (which a board at rest ignores).
const std::string kMarker("\xA5\0", 2);

std::string Handshake(const std::string& device, const std::string& size) {
  const std::string check(6, 'c');
  return "\n\n\n\nVers\nccccc\n\n\nVers\n" + check + "\n\n\n" + device + "\n" + "U12V\n\n" + size +
         "\n";
}
const std::string kClose = "\n\n\n\n\n";

TEST(Link, ReadByteRepeatsTheLastByteAndClosePortWithoutPort) {
  auto rig = MakeRig({.silent = true});
  rig->link.OpenPort(1);
  auto t0 = rig->clock.now();
  EXPECT_EQ(rig->link.ReadByte(), 0);  // nothing ever received
  // The board is declared silent after a second, not after one read time-out; from then on
  // each read of the connection costs the read time-out alone.
  EXPECT_EQ(rig->clock.now() - t0, 1'000'000'000);
  t0 = rig->clock.now();
  EXPECT_EQ(rig->link.ReadByte(), 0);
  EXPECT_EQ(rig->clock.now() - t0, 50'000'000);
  EXPECT_FALSE(rig->link.inStep());
  rig->link.ClosePort();
  rig->link.ClosePort();  // no port: nothing sent, no pause
  EXPECT_EQ(rig->port.sentText(), kClose);
  EXPECT_EQ(rig->window.model.statusText, "");
}

TEST(Link, OpenFailureMessage) {
  auto rig = MakeRig();
  rig->port.busyPorts.insert("COM2");
  EXPECT_FALSE(rig->link.OpenPort(2));
  EXPECT_FALSE(rig->link.portOpen());
  EXPECT_EQ(rig->window.model.statusText, "");  // the transport shows nothing; the operation does
  rig->Select("AT89C51");
  rig->window.ChoosePortIndex(1);
  const core::Outcome outcome = rig->cmd.Read();
  EXPECT_EQ(rig->window.model.statusText, "Can not Open port COM 2");
  EXPECT_EQ(rig->window.model.statusKind, core::MessageKind::Info);
  EXPECT_EQ(outcome.cause, core::Cause::PortNotOpened);
  rig->p.state.portNumber = 5;  // a stored number that names no port
  rig->cmd.Read();
  EXPECT_EQ(rig->window.model.statusText, "Can not Open port COM 5");
  EXPECT_TRUE(rig->port.sent().empty());
}

TEST(Link, SendTextPacesEveryByte) {
  auto rig = MakeRig();
  rig->link.OpenPort(1);
  rig->link.SendText("Vers\n");
  const auto& sent = rig->port.sent();
  ASSERT_EQ(sent.size(), 5u);
  for (std::size_t i = 1; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].atNs - sent[i - 1].atNs, 167'620) << i;  // 200 ticks
  }
}

TEST(Link, WaitTicksOnTheRealClockLastsAtLeastItsTicks) {
  platform::SteadyClock clock;
  const auto start = std::chrono::steady_clock::now();
  core::WaitTicks(clock, 10000);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(8381));
}

TEST(Read, WireAndResultOfAnAt89C2051) {
  auto rig = MakeRig();
  rig->Select("AT89C2051");
  for (std::size_t i = 0; i < 2048; ++i) rig->board.flash()[i] = static_cast<std::uint8_t>(i * 7);
  rig->cmd.Read();
  EXPECT_EQ(rig->port.sentText(),
            Handshake("D1051\n", "SIZE07FF\n") + "Read0000\n" + std::string(2048, 'c') + kClose);
  EXPECT_EQ(rig->p.state.dataLength, 2048u);
  EXPECT_EQ(rig->p.buffer[2047], static_cast<std::uint8_t>(2047 * 7));
  EXPECT_EQ(rig->window.model.caption, std::string(core::CaptionPrefix) + "AT89C2051 Image");
  EXPECT_EQ(rig->window.model.statusText, "Chip read OK");
  EXPECT_EQ(rig->window.model.edVersion, "0x000105");
  EXPECT_EQ(rig->window.model.progress.value, 2047u);
  EXPECT_FALSE(rig->window.model.progress.panelVisible);
  EXPECT_TRUE(rig->window.model.pICONEnabled);
  EXPECT_FALSE(rig->port.isOpen());
}

TEST(Read, CancelAtAddress100AndNoReentry) {
  auto rig = MakeRig();
  rig->Select("AT89C51");
  rig->board.flash().fill(0x11);
  rig->p.buffer.fill(0x22);
  rig->p.state.dataLength = 5;
  int pumpsAtStart = 0;
  rig->host.onPump = [&](int pumps) {
    if (pumpsAtStart == 0) pumpsAtStart = pumps;  // SetProcessGauge's pump
    // A chip command reached through the event pump does nothing: the port is in use. (The
    // window refuses every other command while an operation runs.)
    rig->cmd.Erase();
    if (pumps - pumpsAtStart == 101) rig->p.RequestCancel();  // while byte 100 is handled
  };
  rig->cmd.Read();
  EXPECT_EQ(rig->window.model.statusText, "Process Cancelled");
  EXPECT_EQ(rig->p.buffer[100], 0x11);
  EXPECT_EQ(rig->p.buffer[101], 0x22);
  EXPECT_EQ(rig->p.state.dataLength, 5u);
  EXPECT_EQ(rig->p.state.bufferSize, 4096u);
  EXPECT_EQ(rig->port.opens(), 1);
  EXPECT_EQ(rig->window.model.caption, "");
}

TEST(Read, RefusedWithoutDevice) {
  auto rig = MakeRig();
  rig->cmd.Read();
  EXPECT_EQ(rig->window.model.statusText, "Please select a Device Type");
  EXPECT_EQ(rig->window.model.statusKind, core::MessageKind::Warning);
  EXPECT_TRUE(rig->port.sent().empty());
  rig->cmd.ReadId();  // no device: the adapter test runs and fails
  EXPECT_EQ(rig->window.model.statusText, "Hardware Error :  Check Power && connection");
  EXPECT_TRUE(rig->port.sent().empty());
}

TEST(Handshake, Failures) {
  struct Case {
    BoardFaults faults;
    const char* message;
  };
  for (const Case& c : {Case{{.silent = true}, " checksum error Korvo"},
                        Case{{.badCheck = true}, " checksum error Korvo"},
                        Case{{.notReady = true}, " Can not Communicate Vantorelle board"}}) {
    auto rig = MakeRig(c.faults);
    rig->Select("AT89C51");
    rig->p.state.dataLength = 10;
    rig->cmd.Verify();
    EXPECT_EQ(rig->window.model.statusText, c.message);
    EXPECT_FALSE(rig->port.isOpen());
    EXPECT_EQ(rig->port.sentText().find("Read0000"), std::string::npos);
    if (c.faults.badCheck) {  // all six 'c' go out even after the difference
      EXPECT_EQ(rig->port.sentText().substr(0, 31), Handshake("", "").substr(0, 31));
    }
  }
}

TEST(Program, EscapeRefusalCancelAndVerify) {
  {
    auto rig = MakeRig();
    rig->Select("AT89C51");
    rig->p.buffer.fill(0xFF);
    rig->p.buffer[5] = 0xA5;
    rig->p.state.dataLength = 100;
    rig->cmd.Program();
    const std::string wire = rig->port.sentText();
    const auto prog = wire.find("Prog0000\n");
    ASSERT_NE(prog, std::string::npos);
    const std::string data = wire.substr(prog + 9, 103);
    EXPECT_EQ(data.substr(0, 7), std::string("\xFF\xFF\xFF\xFF\xFF\xA5\xA5", 7));
    const auto& sent = rig->port.sent();
    const std::int64_t pause = sent[prog + 9 + 6].atNs - sent[prog + 9 + 5].atNs;
    EXPECT_GE(pause, 16'762'000);         // 20000 ticks between the escape and the data byte
    EXPECT_EQ(data.substr(102), "\xA5");  // 101 bytes + escape, then the end marker
    EXPECT_EQ(wire[prog + 9 + 103], '\0');
    EXPECT_EQ(rig->board.flash()[5], 0xA5);
    EXPECT_EQ(rig->window.model.statusText, "Device Program DATA and LockBit OK");
    EXPECT_EQ(rig->p.state.dataLength, 100u);
    EXPECT_EQ(rig->port.opens(), 2);  // program and verify; no lock with mode 0
  }
  {
    auto rig = MakeRig({.refuseByte = 3});
    rig->Select("AT89C51");
    rig->p.buffer[3] = 0x5A;
    rig->p.state.dataLength = 10;
    rig->cmd.Program();
    // What the chip holds there (read back), not the refused byte twice.
    EXPECT_EQ(rig->window.model.statusText, " Error at 0x000003  Chip = 0xFF  buffer = 0x5A");
    EXPECT_EQ(rig->p.outcome.cause, core::Cause::ByteRefused);
    const std::string wire = rig->port.sentText();
    EXPECT_NE(wire.find(std::string("\x5A\xA5\x00", 3) + kClose), std::string::npos);
    EXPECT_EQ(rig->port.opens(), 2);  // the read-back; no verify, no lock
    EXPECT_EQ(wire.rfind("Read0000\ncccc" + kClose), wire.size() - 13 - kClose.size());
  }
  {
    auto rig = MakeRig();
    rig->Select("AT89C51");
    rig->p.buffer.fill(0x00);
    rig->p.state.dataLength = 4096;
    rig->host.onPump = [&](int pumps) {
      if (pumps == 10) rig->p.RequestCancel();
    };
    rig->cmd.Program();
    EXPECT_EQ(rig->window.model.statusText, "program interrupted!");
    EXPECT_NE(rig->port.sentText().find(std::string("\xA5\x00", 2) + kClose), std::string::npos);
    EXPECT_EQ(rig->p.state.dataLength, 4096u);
  }
  {
    // Programming over data that is not erased can only clear bits: the verify finds it.
    auto rig = MakeRig();
    rig->Select("AT89C2051");
    rig->board.flash()[7] = 0x0F;
    rig->p.buffer.fill(0xFF);
    rig->p.buffer[7] = 0xF0;
    rig->p.state.dataLength = 2048;
    rig->p.SetLockMode(2);
    const core::Outcome outcome = rig->cmd.Program();
    EXPECT_EQ(rig->window.model.statusText, " Error at 0x000007  Chip = 0x00  buffer = 0xF0");
    EXPECT_EQ(rig->window.model.edTemp, rig->window.model.statusText);
    EXPECT_EQ(outcome.cause, core::Cause::Mismatch);  // not a refusal: told apart
    EXPECT_EQ(outcome.mismatch, (core::Mismatch{7, 0x00, 0xF0}));
    EXPECT_EQ(outcome.address, 7u);
    EXPECT_EQ(rig->p.state.dataLength, 2048u);
    EXPECT_EQ(rig->board.lockMode(), 0);
  }
}

TEST(Program, LockModeRunsAThirdConnection) {
  auto rig = MakeRig();
  rig->Select("AT89C51");
  rig->p.buffer.fill(0x12);
  rig->p.state.dataLength = 16;
  rig->p.SetLockMode(2);
  rig->cmd.Program();
  EXPECT_EQ(rig->port.opens(), 3);
  EXPECT_EQ(rig->board.lockMode(), 2);
  EXPECT_NE(rig->port.sentText().find("Lock2\n"), std::string::npos);
  EXPECT_EQ(rig->window.model.statusText, "Device Program DATA and LockBit OK");
}

TEST(Verify, ClampAndMismatch) {
  auto rig = MakeRig();
  rig->Select("AT89C51");
  rig->p.buffer.fill(0xFF);
  rig->p.state.dataLength = 4096;
  rig->cmd.Verify();
  EXPECT_EQ(rig->window.model.statusText, "Device Verify OK");
  EXPECT_EQ(rig->port.sentText().find(std::string(4096, 'c')) != std::string::npos, true);
  // The clamp lasts only for the verify: the loaded data still covers the chip's last byte.
  EXPECT_EQ(rig->p.state.dataLength, 4096u);
  rig->p.InvertData();
  EXPECT_EQ(rig->p.buffer[4095], 0x00);
  rig->p.InvertData();

  rig->board.flash()[0x234] = 0xFF;
  rig->p.buffer[0x234] = 0x12;
  rig->cmd.Verify();
  EXPECT_EQ(rig->window.model.statusText, " Error at 0x000234  Chip = 0xFF  buffer = 0x12");
  EXPECT_EQ(rig->window.model.edTemp, rig->window.model.statusText);
  EXPECT_EQ(rig->window.model.statusKind, core::MessageKind::Warning);
  EXPECT_FALSE(rig->port.isOpen());

  rig->p.state.dataLength = 0;
  rig->cmd.Verify();
  EXPECT_EQ(rig->window.model.statusText, "Please load some information to compare against");
}

TEST(BlankAndErase, Verdicts) {
  auto rig = MakeRig();
  rig->Select("AT89C51");
  EXPECT_TRUE(rig->cmd.CheckBlank().succeeded());
  EXPECT_EQ(rig->window.model.statusText, "Device Blank OK");
  rig->board.flash()[0x123] = 0x00;
  rig->port.clearSent();
  const core::Outcome notBlank = rig->cmd.CheckBlank();
  EXPECT_EQ(rig->window.model.statusText, "Device not Blank");
  EXPECT_EQ(notBlank.cause, core::Cause::NotBlank);
  EXPECT_EQ(notBlank.address, 0x123u);
  const std::string wire = rig->port.sentText();
  EXPECT_EQ(wire.substr(wire.find("Read0000\n") + 9), std::string(0x124, 'c') + kClose);
  rig->cmd.Erase();
  EXPECT_EQ(rig->window.model.statusText, "Device Erase OK");
  EXPECT_EQ(rig->board.flash()[0x123], 0xFF);

  auto none = MakeRig();
  none->cmd.CheckBlank();
  EXPECT_EQ(none->window.model.statusText, "");
  EXPECT_TRUE(none->port.sent().empty());
}

// The erase's verdict: 'a' or 'f' when it comes, also later than the read time-out (a busy
// machine or a slow adapter delays it); one that does not come within the board's silence is
// none, and the repeated reply to "Erase\n" does not stand in for it.
TEST(BlankAndErase, EraseVerdicts) {
  struct Case {
    const char* name;
    sim::BoardFaults faults;
    const char* status;
    core::Result result;
    core::Cause cause;
  };
  const Case cases[] = {
      {"good", {}, "Device Erase OK", core::Result::Succeeded, core::Cause::None},
      {"refused",
       {.eraseFail = true},
       "Device Erase Fail",
       core::Result::Failed,
       core::Cause::BoardRefused},
      {"late",
       {.lateVerdict = true},
       "Device Erase OK",
       core::Result::Succeeded,
       core::Cause::None},
      {"never",
       {.lateVerdict = true, .lateVerdictNs = 3'000'000'000},
       "No answer from the board to Erase",
       core::Result::Failed,
       core::Cause::NoVerdict},
  };
  for (const Case& c : cases) {
    auto rig = MakeRig(c.faults);
    rig->Select("AT89C51");
    const core::Outcome outcome = rig->cmd.Erase();
    EXPECT_EQ(rig->window.model.statusText, c.status) << c.name;
    EXPECT_EQ(outcome.result, c.result) << c.name;
    EXPECT_EQ(outcome.cause, c.cause) << c.name;
    // A verdict, good or bad, is the end of an operation: the default beep, in black.
    if (c.cause != core::Cause::NoVerdict) {
      EXPECT_EQ(rig->window.model.statusKind, core::MessageKind::Done) << c.name;
    }
  }
}

TEST(LockBits, ModesAndPanels) {
  auto rig = MakeRig();
  rig->Select("AT89C51");
  rig->cmd.WriteLock();  // mode 0: nothing is sent
  EXPECT_TRUE(rig->port.sent().empty());
  EXPECT_TRUE(rig->window.model.pICONEnabled);
  rig->p.SetLockMode(2);
  rig->cmd.WriteLock();
  const std::string wire = rig->port.sentText();
  EXPECT_EQ(wire.substr(Handshake("D51\n", "SIZE0FFF\n").size()), "Lock2\n" + kClose);
  EXPECT_EQ(rig->window.model.statusText, "Device LockBit OK");
  rig->window.ShowReadLockPanel();
  EXPECT_TRUE(rig->window.model.pRdLBVisible);
  rig->window.CloseReadLockPanel();
  EXPECT_FALSE(rig->window.model.pRdLBVisible);
  rig->cmd.TestAdapter();
  EXPECT_EQ(rig->window.model.statusText, "Hardware Error :  Check Power && connection");
  EXPECT_EQ(rig->host.sounds.back(), core::MessageKind::Warning);
}

// The emulated board, set up for each chip as the program sets it up, answers with that chip's
// signature, and the Electronic ID names the chip.
TEST(Signature, EmulatorAnswersForEveryChip) {
  for (const core::ChipRow& chip : core::Mcs51Chips()) {
    if (!chip.enabled) continue;
    auto rig = MakeRig();
    rig->Select(chip.caption);
    rig->cmd.ReadId();
    // The AT89C1051U is set up as the AT89C1051: the board cannot tell them apart.
    const char* expected = chip.caption == "AT89C1051U" ? " AT89C1051" : nullptr;
    EXPECT_EQ(rig->window.model.idPanel.edDeviceName,
              expected != nullptr ? std::string(expected) : " " + std::string(chip.caption));
  }
}

TEST(Signature, DigitsAndNames) {
  EXPECT_EQ(HexDigitValue('0'), 0);
  EXPECT_EQ(HexDigitValue('9'), 9);
  EXPECT_EQ(HexDigitValue('A'), 10);
  EXPECT_EQ(HexDigitValue('f'), 15);
  EXPECT_EQ(HexDigitValue('G'), 16);
  EXPECT_EQ(HexDigitValue(0xB0), 9);  // a high byte takes the letter rule
  EXPECT_EQ(core::MemoryChipLayer().size(), 292u);

  struct Case {
    const char* signature;
    const char* manufacturer;
    const char* device;
    bool bottomShown;
    bool topShown;
  };
  for (const Case& c : {Case{"1E51FF", " ATMEL", " AT89C51", false, false},
                        Case{"1e8703", " ATMEL", " AT87LV51", false, false},
                        Case{"1E8700", " ATMEL", " ", false, false},
                        Case{"1FDAFF", " [----]", " AT29C020", true, true},
                        Case{"1C8900", " [----]", " EN29F800T", false, true},
                        Case{"DA3100", " DALLAS", " DS87C530", false, false},
                        Case{"DA4500", " DALLAS", " W29C020/022", false, false},
                        Case{"012000", " [----]", " Am29F010", false, false},
                        Case{"420100", " [----]", " F29C51001T", false, false}}) {
    auto rig = MakeRig();
    rig->Select("AT89C51");
    rig->board.signature = c.signature;
    rig->cmd.ReadId();
    const auto& id = rig->window.model.idPanel;
    EXPECT_TRUE(id.visible);
    EXPECT_EQ(id.edManufacName, c.manufacturer) << c.signature;
    EXPECT_EQ(id.edDeviceName, c.device) << c.signature;
    EXPECT_EQ(id.edLockbitVisible, c.bottomShown) << c.signature;
    EXPECT_EQ(id.edBootBlockIDVisible, c.topShown) << c.signature;
    if (c.bottomShown && c.topShown) {
      EXPECT_EQ(id.edLockbit, " 0x00");
      EXPECT_EQ(id.lbLockbit, "Boot block Bottom");
      EXPECT_EQ(id.edLockMode, " LockOut Disable");
      EXPECT_EQ(id.lbBootBlock2, "Boot block Top");
      EXPECT_EQ(id.edBootBlockID2, " LockOut Disable");
    }
  }
  auto rig = MakeRig();
  rig->Select("AT89C51");
  const core::Outcome id = rig->cmd.ReadId();  // the board's default for D51 with SIZE0FFF
  EXPECT_EQ(id.signature, (core::ChipSignature{0x1E, 0x51, 0xFF}));
  EXPECT_EQ(rig->window.model.idPanel.edManufacID, " 0x1E");
  EXPECT_EQ(rig->window.model.idPanel.edDeviceID, " 0x51");
  const std::string wire = rig->port.sentText();
  EXPECT_EQ(wire.substr(wire.find("Rsig\n")), "Rsig\nccccc" + kClose);
  rig->p.SetProcessGauge(core::ChipWork::Erase, 1);  // the progress display hides the panel
  EXPECT_FALSE(rig->window.model.idPanel.visible);
}

TEST(Faults, ABoardThatGoesQuietInAStreamEndsTheOperationAtOnce) {
  // Repeating the last byte would pass the dead board off as data; instead the operation stops
  // at the address, with the usual ending and nothing reported as OK.
  using Handler = core::Outcome (ChipCommands::*)();
  struct Case {
    const char* name;
    Handler handler;
  };
  for (const Case& c :
       {Case{"read", &ChipCommands::Read}, Case{"verify", &ChipCommands::Verify},
        Case{"blank", &ChipCommands::CheckBlank}, Case{"program", &ChipCommands::Program}}) {
    auto rig = MakeRig({.stopAfter = 100});
    rig->Select("AT89C1051");
    rig->board.flash().fill(0xFF);
    rig->p.buffer.fill(0xFF);
    rig->p.state.dataLength = 500;
    rig->window.model.caption = "before";
    const auto t0 = rig->clock.now();
    (rig->cmd.*c.handler)();
    EXPECT_EQ(rig->p.outcome.result, core::Result::Failed) << c.name;
    EXPECT_EQ(rig->p.outcome.cause, core::Cause::StreamStopped) << c.name;
    EXPECT_TRUE(
        rig->window.model.statusText.starts_with("No answer from the board at address 0x0000"))
        << c.name << ": " << rig->window.model.statusText;
    EXPECT_EQ(rig->window.model.statusKind, core::MessageKind::Warning) << c.name;
    EXPECT_EQ(rig->p.state.dataLength, 500u) << c.name;
    EXPECT_EQ(rig->window.model.caption, "before") << c.name;
    EXPECT_FALSE(rig->port.isOpen()) << c.name;
    EXPECT_TRUE(rig->port.sentText().ends_with(kClose)) << c.name;
    // One time-out, not one per remaining byte (50 s for this chip).
    EXPECT_LT(rig->clock.now() - t0, 2'000'000'000) << c.name;
    if (c.handler == &ChipCommands::Program) {  // the end marker still goes out
      EXPECT_NE(rig->port.sentText().find(std::string("\xA5\x00", 2) + kClose), std::string::npos);
    }
  }
}

TEST(Outcomes, EveryCommandReportsWhatHappened) {
  using Handler = core::Outcome (ChipCommands::*)();
  using core::Cause;
  using core::Result;
  struct Case {
    const char* name;
    BoardFaults faults;
    Handler handler;
    Result result;
    Cause cause;
  };
  const Case cases[] = {
      {"read", {}, &ChipCommands::Read, Result::Succeeded, Cause::None},
      {"program", {}, &ChipCommands::Program, Result::Succeeded, Cause::None},
      {"verify", {}, &ChipCommands::Verify, Result::Succeeded, Cause::None},
      {"blank", {}, &ChipCommands::CheckBlank, Result::Succeeded, Cause::None},
      {"erase", {}, &ChipCommands::Erase, Result::Succeeded, Cause::None},
      {"id", {}, &ChipCommands::ReadId, Result::Succeeded, Cause::None},
      {"lock", {}, &ChipCommands::WriteLock, Result::Succeeded, Cause::None},
      {"version", {}, &ChipCommands::QueryVersion, Result::Succeeded, Cause::None},
      {"silent", {.silent = true}, &ChipCommands::Read, Result::Failed, Cause::NoBoardAnswer},
      {"silent version",
       {.silent = true},
       &ChipCommands::QueryVersion,
       Result::Failed,
       Cause::NoBoardAnswer},
      {"bad check",
       {.badCheck = true},
       &ChipCommands::CheckBlank,
       Result::Failed,
       Cause::FirmwareCheck},
      {"not ready",
       {.notReady = true},
       &ChipCommands::ReadId,
       Result::Failed,
       Cause::BoardNotReady},
      {"erase fail",
       {.eraseFail = true},
       &ChipCommands::Erase,
       Result::Failed,
       Cause::BoardRefused},
      {"no verdict",
       {.lateVerdict = true, .lateVerdictNs = 3'000'000'000},
       &ChipCommands::Erase,
       Result::Failed,
       Cause::NoVerdict},
      {"refused byte",
       {.refuseByte = 16},
       &ChipCommands::Program,
       Result::Failed,
       Cause::ByteRefused},
  };
  for (const Case& c : cases) {
    auto rig = MakeRig(c.faults);
    rig->Select("AT89C2051");
    rig->p.SetLockMode(1);
    rig->p.buffer.fill(0xFF);
    rig->p.state.dataLength = 2048;
    (rig->cmd.*c.handler)();
    EXPECT_EQ(rig->p.outcome.result, c.result) << c.name << ": " << rig->window.model.statusText;
    EXPECT_EQ(rig->p.outcome.cause, c.cause) << c.name;
  }
  // Refusals and a cancel.
  auto rig = MakeRig();
  rig->cmd.Read();
  EXPECT_EQ(rig->p.outcome.result, Result::Refused);
  rig->Select("AT89C2051");
  rig->p.state.dataLength = 0;
  rig->cmd.Program();
  EXPECT_EQ(rig->p.outcome.result, Result::Refused);
  rig->host.onPump = [&](int pumps) {
    if (pumps == 50) rig->p.RequestCancel();
  };
  rig->cmd.Read();
  EXPECT_EQ(rig->p.outcome.result, Result::Cancelled);
  // A port that will not open says which device and why.
  rig->port.busyPorts.insert("COM1");
  rig->host.onPump = nullptr;
  rig->cmd.CheckBlank();
  EXPECT_EQ(rig->p.outcome.cause, Cause::PortNotOpened);
}

TEST(Faults, MisbehavingBoardsNeverBreakTheProgram) {
  // Random bytes instead of answers: every command ends with the port closed.
  auto rig = MakeRig({.garbage = true});
  rig->Select("AT89C2051");
  rig->p.state.dataLength = 2048;
  rig->p.SetLockMode(1);
  for (auto command : {&ChipCommands::Read, &ChipCommands::Program, &ChipCommands::Verify,
                       &ChipCommands::CheckBlank, &ChipCommands::Erase, &ChipCommands::ReadId,
                       &ChipCommands::WriteLock, &ChipCommands::QueryVersion}) {
    (rig->cmd.*command)();
    EXPECT_FALSE(rig->port.isOpen());
    EXPECT_FALSE(rig->p.state.operationRunning);
    EXPECT_TRUE(rig->window.model.pICONEnabled);
  }
}

TEST(Version, HiddenButton) {
  auto rig = MakeRig();
  rig->Select("AT89C2051");
  EXPECT_EQ(rig->cmd.QueryVersion().boardVersion, "000105");
  EXPECT_EQ(rig->window.model.edVersion, "000105");
  EXPECT_EQ(rig->window.model.statusText, "Communicate Vantorelle OK");
  EXPECT_FALSE(rig->port.isOpen());
}

// An answer must be fresh: a board that carries out a command and then says nothing more does
// not pass off the last byte of the handshake as its verdict.
TEST(Trust, NoFreshAnswerIsNoSuccess) {
  struct Case {
    const char* silentAfter;
    core::Outcome (ChipCommands::*handler)();
    core::Cause cause;
    const char* message;
  };
  const Case cases[] = {
      {"Erase", &ChipCommands::Erase, core::Cause::NoAnswer, "No answer from the board to Erase"},
      {"Lock1", &ChipCommands::WriteLock, core::Cause::NoAnswer,
       "No answer from the board to Lock1"},
      {"Rsig", &ChipCommands::ReadId, core::Cause::NoAnswer, "No answer from the board to Rsig"},
      {"SIZE07FF", &ChipCommands::Erase, core::Cause::NoAnswer,
       "No answer from the board to SIZE07FF"},
  };
  for (const Case& c : cases) {
    auto rig = MakeRig({.silentAfter = std::string(c.silentAfter)});
    rig->Select("AT89C2051");
    rig->p.SetLockMode(1);
    (rig->cmd.*c.handler)();
    EXPECT_EQ(rig->p.outcome.result, core::Result::Failed) << c.silentAfter;
    EXPECT_EQ(rig->p.outcome.cause, c.cause) << c.silentAfter;
    EXPECT_EQ(rig->window.model.statusText, c.message) << c.silentAfter;
  }
}

// A Cancel (or a stop signal) that arrives while the board is connected stops the operation
// before the exchange that would change the chip goes out.
TEST(Trust, StopBeforeWritingSendsNothingThatWrites) {
  const std::pair<const char*, core::Outcome (ChipCommands::*)()> cases[] = {
      {"Erase", &ChipCommands::Erase},
      {"Prog0000", &ChipCommands::Program},
      {"Lock", &ChipCommands::WriteLock},
  };
  for (const auto& [command, handler] : cases) {
    auto rig = MakeRig();
    rig->Select("AT89C2051");
    rig->p.SetLockMode(1);
    rig->p.state.dataLength = 16;
    rig->host.onPump = [&](int) { rig->p.RequestCancel(); };  // pressed and held
    (rig->cmd.*handler)();
    EXPECT_EQ(rig->p.outcome.result, core::Result::Cancelled) << command;
    EXPECT_EQ(rig->p.outcome.cause, core::Cause::StoppedBeforeWriting) << command;
    EXPECT_FALSE(rig->p.state.chipChanged) << command;
    EXPECT_EQ(rig->port.sentText().find(command), std::string::npos) << command;
    EXPECT_EQ(rig->board.flash()[0], 0xFF) << command;
    EXPECT_EQ(rig->board.lockMode(), 0) << command;
  }
}

// A program killed (or cut off) at any byte of a programming run leaves the board anywhere: at
// rest, inside a command text, inside the stream, between the two bytes of a doubled 0xA5 or of
// the end-of-data marker, and the stream note as it stood then. The next program reads the chip
// a millisecond later: the read succeeds, and the flash holds the image up to where the run
// stopped and erased bytes after it. Also against a board whose escape never lapses, and one
// that collects every byte at rest into a command.
TEST(Trust, AKillAtAnyByteOfAProgrammingRunWritesNothingElse) {
  std::array<std::uint8_t, 40> image{};
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(0x30 + i);
  for (std::size_t i : {0u, 7u, 8u, 20u, 39u}) image[i] = 0xA5;
  image[3] = '\n';  // a line feed is data inside the stream
  image[10] = 0x00;
  const std::pair<const char*, sim::FirmwareChoices> firmwares[] = {
      {"default", {}},
      {"escape=never", {.escapeNeverLapses = true}},
      {"strict",
       {.unknownSilent = true,
        .eraseVerdictAlone = true,
        .lockAfterReply = true,
        .escapeNeverLapses = true,
        .restCollects = true}},
  };
  for (const auto& [name, firmware] : firmwares) {
    auto full = MakeRig({.firmware = firmware});
    full->Select("AT89C2051");
    std::copy(image.begin(), image.end(), full->p.buffer.begin());
    full->p.state.dataLength = image.size() - 1;  // the last address, so the image alone
    full->cmd.Program();
    ASSERT_EQ(full->window.model.statusText, "Device Program DATA and LockBit OK") << name;
    const auto sent = full->port.sent();
    const auto& changes = full->port.noteChanges();

    for (std::size_t k = 0; k <= sent.size(); ++k) {
      auto rig = MakeRig({.firmware = firmware});
      for (std::size_t i = 0; i < k; ++i) rig->board.receive(sent[i].byte, sent[i].atNs);
      rig->board.outbox().clear();
      const std::int64_t killedAt = k == 0 ? 0 : sent[k - 1].atNs;
      rig->clock.advanceTo(killedAt + 1'000'000);  // the next program starts a millisecond later
      // The note as the run left it: every change made before its next byte went out.
      StreamNote note = StreamNote::None;
      for (const auto& c : changes) {
        if (c.afterBytes <= k) note = c.note;
      }
      rig->port.noteStream(note);
      rig->Select("AT89C2051");
      rig->cmd.Read();
      ASSERT_EQ(rig->window.model.statusText, "Chip read OK")
          << name << ", killed after byte " << k;
      const auto& flash = rig->board.flash();
      std::size_t n = 0;
      while (n < image.size() && flash[n] == image[n]) ++n;
      for (std::size_t a = n; a < 2048; ++a) {
        ASSERT_EQ(flash[a], 0xFF) << name << ", killed after byte " << k << ", address " << a;
      }
      ASSERT_TRUE(std::equal(flash.begin(), flash.begin() + 2048, rig->p.buffer.begin()))
          << name << " " << k;
      // The board was seen at rest: the next connection starts as the protocol does.
      ASSERT_EQ(rig->port.streamNote(), StreamNote::None) << name << " " << k;
    }
  }
}

// A board still inside a programming stream that the marker did not end (a board whose
// firmware ignores it) answers the resynchronising line feeds as data; the connection ends the
// stream and starts again.
TEST(Trust, BoardLeftInsideAProgrammingStreamIsBroughtBack) {
  auto rig = MakeRig();
  for (char c : std::string("Prog0000\n")) rig->board.receive(static_cast<std::uint8_t>(c), 0);
  rig->board.receive(0xA5, 0);  // the program's marker ends it: only an unknown firmware stays
  rig->board.receive(0x00, 0);
  rig->board.outbox().clear();
  rig->Select("AT89C2051");
  rig->cmd.ReadId();
  EXPECT_EQ(rig->p.outcome.result, core::Result::Succeeded) << rig->window.model.statusText;
  EXPECT_EQ(rig->window.model.idPanel.edDeviceName, " AT89C2051");
  EXPECT_EQ(rig->board.flash()[0], 0xFF);
}

// Answers that come later than the read time-out (a busy machine, a USB adapter's latency) are
// still the answers of their own exchanges: nothing moves, and the read holds exactly the chip.
TEST(Trust, LateAnswersKeepEveryByteInItsPlace) {
  auto rig = MakeRig({.replyDelayNs = 60'000'000});
  for (std::size_t a = 0; a < 2048; ++a) rig->board.flash()[a] = static_cast<std::uint8_t>(a * 7);
  rig->Select("AT89C2051");
  rig->cmd.ReadId();
  EXPECT_EQ(rig->window.model.idPanel.edDeviceID, " 0x21");
  rig->cmd.Read();
  EXPECT_EQ(rig->window.model.statusText, "Chip read OK");
  EXPECT_TRUE(
      std::equal(rig->p.buffer.begin(), rig->p.buffer.begin() + 2048, rig->board.flash().begin()));
  rig->cmd.Erase();
  EXPECT_EQ(rig->window.model.statusText, "Device Erase OK");
  rig->p.state.dataLength = 2048;
  rig->p.SetLockMode(1);
  rig->cmd.Program();
  EXPECT_EQ(rig->window.model.statusText, "Device Program DATA and LockBit OK");
  EXPECT_EQ(rig->board.lockMode(), 1);
}

// A reply that stops midway fails, whatever arrived before: the missing characters are not made
// up from repeats of the last one.
TEST(Trust, AReplyCutMidwayFails) {
  struct Case {
    const char* command;
    core::Outcome (ChipCommands::*handler)();
    const char* message;
  };
  const Case cases[] = {
      {"Rsig", &ChipCommands::ReadId, "No answer from the board to Rsig"},
      {"Vers", &ChipCommands::ReadId, "No answer from the board to Vers"},
      {"Vers", &ChipCommands::QueryVersion, "No answer from the board to Vers"},
  };
  for (const Case& c : cases) {
    for (int bytes = 1; bytes <= 6; ++bytes) {  // 'a' and up to five of the six characters
      auto rig = MakeRig({.cutReply = std::pair{std::string(c.command), bytes}});
      rig->Select("AT89C2051");
      (rig->cmd.*c.handler)();
      EXPECT_EQ(rig->p.outcome.result, core::Result::Failed) << c.command << " " << bytes;
      EXPECT_EQ(rig->window.model.statusText, c.message) << c.command << " " << bytes;
      EXPECT_FALSE(rig->window.model.idPanel.visible) << c.command << " " << bytes;
    }
  }
}

// A cancel belongs to the operation it stopped: the next one, also one without a progress
// display of its own (the lock write), starts with none pending.
TEST(Trust, ACancelDoesNotOutliveItsOperation) {
  auto rig = MakeRig();
  rig->Select("AT89C2051");
  rig->host.onPump = [&](int pumps) {
    if (pumps == 40) rig->p.RequestCancel();
  };
  rig->cmd.Read();
  ASSERT_EQ(rig->p.outcome.result, core::Result::Cancelled);
  rig->host.onPump = nullptr;
  rig->p.SetLockMode(1);
  rig->cmd.WriteLock();
  EXPECT_EQ(rig->window.model.statusText, "Device LockBit OK");
  EXPECT_EQ(rig->board.lockMode(), 1);
  rig->p.RequestCancel();  // a click after the end of an operation
  rig->cmd.Erase();
  EXPECT_EQ(rig->window.model.statusText, "Device Erase OK");
}

// Nothing of one connection is taken for an answer in the next: a board that fell silent since
// is no board, not one that answers with the last byte it sent before.
TEST(Trust, TheLastByteDoesNotSurviveAConnection) {
  auto rig = MakeRig();
  rig->Select("AT89C2051");
  rig->cmd.QueryVersion();
  ASSERT_EQ(rig->window.model.statusText, "Communicate Vantorelle OK");
  rig->board.faults().silent = true;
  rig->cmd.QueryVersion();
  EXPECT_EQ(rig->window.model.statusText, " Can not Communicate Vantorelle board");
  EXPECT_EQ(rig->p.outcome.cause, core::Cause::NoBoardAnswer);
}

// One command of several steps holds its port from the first to the last: the device is opened
// once, and released only when the command is done.
TEST(Trust, AHeldPortStaysOpenFromStepToStep) {
  auto rig = MakeRig();
  rig->link.holdPort(true);
  rig->Select("AT89C2051");
  rig->p.state.dataLength = 16;
  rig->cmd.ReadId();
  rig->cmd.Erase();
  rig->cmd.Program();
  EXPECT_EQ(rig->window.model.statusText, "Device Program DATA and LockBit OK");
  EXPECT_EQ(rig->port.opens(), 1);
  EXPECT_TRUE(rig->port.isOpen());
  rig->link.releasePort();
  EXPECT_FALSE(rig->port.isOpen());
}

}  // namespace
}  // namespace vantorelle::link
