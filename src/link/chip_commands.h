#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/programmer.h"
#include "link/programmer_link.h"
#include "link/protocol.h"

namespace vantorelle::link {

int HexDigitValue(std::uint8_t c);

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

// The board protocol and every chip command, over the programmer's state and window model.
// Handlers keep the window's names: they are what the menu entries and buttons run.
class ChipCommands {
 public:
  ChipCommands(core::Programmer& programmer, ProgrammerLink& link) : p_(programmer), link_(link) {}

  // Board connection.
  int ConnectBoard();
  void QueryVersion();
  void Button1Click() { QueryVersion(); }

  // Command handlers.
  void mnuReadClick();
  void mnuProgramClick();
  void mnuVerifyClick();
  void mnuBlankClick();
  void mnuEraseClick();
  void GetID_Cick();
  void sbLockBitClick();
  void sbRdLBClick();
  void btnRdLbOKClick();
  void btnLOCKBIT_Click();
  void mnuTestClick();
  // The lock-mode panel, which no command shows.
  void Mcs51_lockbitChange(std::int32_t index);
  void btnLockBitClick();
  void btnCancelLock_Click();

  // Operations.
  void ReadChip();
  void ProgramChip();
  void VerifyChip(bool quiet);
  void BlankCheck();
  void EraseChip();
  void ReadSignature();
  void WriteLockBits();
  void ReportMismatch(std::uint32_t address, std::uint8_t chipByte,
                      core::Cause cause = core::Cause::Mismatch);
  void ShowChipId(std::uint8_t manufacturer, std::uint8_t device);
  void ShowBootBlock(int kind);

  // The parallel-port adapter test: always fails on this system. 0 = present, 1 = not.
  int HardwareTest();

 private:
  // The handler pattern of the chip commands: refuse without a device (or with nothing loaded),
  // run the adapter check, disable the tool bar, run the operation for the MCS-51 family, then
  // hide the progress display, enable the tool bar and refresh.
  struct HandlerPattern {
    bool anyBufferSize = false;           // no refusal without a device (GetID, lock bits)
    bool refuseWithoutDevice = false;     // "Please select a Device Type"
    const char* nothingLoaded = nullptr;  // the refusal when dataLength is 0
    bool adapterCheck = false;            // skipped when serialMode is set
    const char* otherFamily = nullptr;    // the refusal for a family other than 39
  };
  void RunChipCommand(const HandlerPattern& pattern, void (ChipCommands::*operation)());
  void VerifyFromMenu() { VerifyChip(false); }
  // Takes the values the operation depends on from the state, once, when it starts.
  void TakeOperationValues();
  // How a read stream ended.
  enum class StreamEnd { Complete, Refused, Quiet, Cancelled };
  // "Read0000\n", then count bytes from address 0, each acknowledged and handed to accept,
  // which returns false to stop there. A quiet board or Cancel stops the stream too.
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
  std::uint8_t ReadHexPair(bool ackAfterSecond);
  // count times a line feed and one read; returns the last byte read.
  std::uint8_t ExchangeLineFeeds(int count);
  // The first character, then five times 'c' and the next one.
  std::string ReadSixCharacters();
  // The end of a failed handshake: the outcome names the cause and the path, the port closes.
  void FailHandshake(core::Cause cause);
  // The board went quiet inside a byte stream: a kind-1 message naming the address, the outcome
  // a failure. The caller stops its loop and ends as usual.
  void StreamStopped(std::uint32_t address);
  // Device command, "U12V\n" and size command, each followed by a line feed and one read;
  // returns the read after the size command.
  std::uint8_t SendChipSetup();
  // The resynchronising line feeds of a connection, one read each. False when the board
  // answered them as a programming stream answers data (it was left inside one): it is then
  // brought back with the end-of-data marker and the closing line feeds.
  bool Resynchronise(int count);
  // Right before an exchange that changes the chip: lets a pending Cancel (or stop signal)
  // arrive, and when one has, ends the operation with nothing written (outcome, error flag,
  // closing sequence). True to stop.
  bool StopBeforeWriting(std::string_view what);
  // True when the connection fell out of step: an answer (or part of one) did not come, or bytes
  // came that nobody asked for. No byte after that can be trusted to be what the protocol says,
  // so the operation fails, naming the command, and (unless told not to) closes the port.
  bool LostStep(bool close = true);

  // What a running operation depends on, taken when it starts: a click while it runs changes
  // the window's values, never the operation's.
  struct OperationValues {
    std::uint32_t bufferSize = 0;
    std::int32_t lockMode = 0;
    std::int32_t portNumber = 1;
    std::string deviceCommand;
    std::string sizeCommand;
  };

  core::Programmer& p_;
  ProgrammerLink& link_;
  OperationValues op_;
};

}  // namespace vantorelle::link
