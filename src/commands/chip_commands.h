#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/programmer_report.h"
#include "core/programmer.h"
#include "link/board_protocol.h"
#include "link/programmer_link.h"
#include "link/protocol.h"

namespace vantorelle::commands {

// Marks a chip operation as running for the lifetime of a handler, so that commands reached
// through the event pump refuse instead of disturbing the open port.
class OperationScope {
 public:
  explicit OperationScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~OperationScope() { flag_ = false; }
  OperationScope(const OperationScope&) = delete;
  OperationScope& operator=(const OperationScope&) = delete;

 private:
  bool& flag_;
};

// What every chip command does (read, program, verify, blank check, erase, signature, lock
// bits, version), over the board protocol and the programmer's state. Each command refuses
// what it cannot do (no device, nothing loaded), runs its operation and returns what happened;
// the window and the command line both run these.
class ChipCommands {
 public:
  ChipCommands(core::Programmer& programmer, link::ProgrammerLink& link)
      : p_(programmer), link_(link) {}

  // The commands. Read fills the buffer; Program writes it, verifies it and writes the lock
  // bits of the chosen mode; ReadId leaves the signature in the result and shows it in the ID
  // panel; QueryVersion leaves the board's version in the result.
  core::Outcome Read();
  core::Outcome Program();
  core::Outcome Verify();
  core::Outcome CheckBlank();
  core::Outcome Erase();
  core::Outcome ReadId();
  core::Outcome WriteLock();
  core::Outcome QueryVersion();
  // The parallel-port adapter test of the Help menu: always fails on this system.
  void TestAdapter();

  // Operations.
  void ReadChip();
  void ProgramChip();
  // Whether the chip holds the buffer up to the last address loaded.
  bool VerifyChip(bool quiet);
  void BlankCheck();
  void EraseChip();
  void ReadSignature();
  // Whether the lock bits of the chosen mode were written (mode 0: none to write).
  bool WriteLockBits();
  void LockChip() { WriteLockBits(); }
  void ReportMismatch(std::uint32_t address, std::uint8_t chipByte,
                      core::Cause cause = core::Cause::Mismatch);

  // The parallel-port adapter test: always fails on this system. 0 = present, 1 = not.
  int HardwareTest();

 private:
  // The handler pattern of the chip commands: refuse without a device (or with nothing loaded),
  // run the adapter check, disable the tool bar, run the operation for the MCS-51 family, then
  // hide the progress display, enable the tool bar and refresh.
  struct HandlerPattern {
    bool anyBufferSize = false;                    // no refusal without a device (GetID, lock bits)
    bool refuseWithoutDevice = false;              // "Please select a Device Type"
    std::optional<core::Said> nothingLoaded = {};  // the refusal when dataLength is 0
    bool adapterCheck = false;                     // skipped when serialMode is set
    std::optional<core::Said> otherFamily = {};    // the refusal for a family other than 39
  };
  core::Outcome RunChipCommand(const HandlerPattern& pattern, void (ChipCommands::*operation)());
  void VerifyFromMenu() { VerifyChip(false); }
  // The start of every operation: its outcome begun, no cancel pending, and the values it depends
  // on taken from the state, once.
  void BeginOperation();
  using StreamEnd = link::BoardProtocol::StreamEnd;
  // The board's read stream, with the gauge and the Cancel test after each byte.
  StreamEnd ReadStream(std::uint32_t count,
                       const std::function<bool(std::uint32_t, std::uint8_t)>& accept);
  // What the chip holds at an address, read in a connection of its own; nothing when that read
  // did not complete.
  std::optional<std::uint8_t> ReadBackByte(std::uint32_t address);
  // The adapter check of the handlers: passes when serialMode is set, else runs the test.
  bool AdapterCheckPasses();
  // The per-byte step of the chip loops: moves the gauge, lets window events run, and reports
  // "program interrupted!" when Cancel was pressed. True when the loop must stop.
  bool StepAndCheckCancel(std::uint32_t address);
  // The common end of the chip handlers: progress hidden, tool bar enabled, displays refreshed.
  void EndCommand();
  // Right before an exchange that changes the chip: lets a pending Cancel (or stop signal)
  // arrive, and when one has, ends the operation with nothing written (outcome, error flag,
  // closing sequence). True to stop.
  bool StopBeforeWriting(std::string_view what);

  // What a running operation depends on, taken when it starts: a click while it runs changes
  // the window's values, never the operation's.
  struct OperationValues {
    std::uint32_t bufferSize = 0;
    std::int32_t lockMode = 0;
    link::BoardSetup board;
  };

  core::Programmer& p_;
  link::ProgrammerLink& link_;
  ProgrammerReport report_{p_};
  link::BoardProtocol protocol_{report_, link_};
  OperationValues op_;
};

}  // namespace vantorelle::commands
