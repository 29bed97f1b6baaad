#include <algorithm>
#include <optional>

#include "commands/chip_commands.h"
#include "core/device_catalogue.h"
#include "core/format.h"

namespace vantorelle::commands {

using core::Said;
using link::BoardFailed;
using link::BoardProtocol;
using link::BoardReady;
namespace word = link::word;

bool ChipCommands::StepAndCheckCancel(std::uint32_t address) {
  p_.StepGauge(address);  // the Cancel button is handled in this event pump
  if (!p_.state.cancelRequested) return false;
  p_.Message(Said::Interrupted, core::MessageKind::Warning);
  p_.SetOutcome(core::Result::Cancelled);
  return true;
}

bool ChipCommands::StopBeforeWriting(std::string_view what) {
  p_.host().pumpEvents();  // a Cancel click or a stop signal arrives here
  if (!p_.state.cancelRequested) return false;
  p_.Message({Said::CancelledBeforeWriting, std::string(what)}, core::MessageKind::Warning);
  p_.SetOutcome(core::Result::Cancelled, core::Cause::StoppedBeforeWriting, std::string(what));
  link_.ClosePort();
  return true;
}

bool ChipCommands::AdapterCheckPasses() {
  return p_.state.serialMode || HardwareTest() == 0;
}

void ChipCommands::EndCommand() {
  p_.winstat();  // hides the progress display and enables the tool bar again
}

void ChipCommands::BeginOperation() {
  p_.BeginOutcome();
  // A cancel belongs to the operation that was running when it came: a new one starts with
  // none pending (a stop signal is raised again by the command line's event pump).
  p_.state.cancelRequested = false;
  // What the operation depends on, taken once: a click while it runs changes the window's
  // values, never the operation's.
  const auto& s = p_.state;
  op_ = {s.bufferSize, s.lockMode, {s.portNumber, s.deviceCommand, s.sizeCommand}};
}

core::Outcome ChipCommands::RunChipCommand(const HandlerPattern& pattern,
                                           void (ChipCommands::*operation)()) {
  // Re-entry through the event pump is refused by the window; this guard keeps the open port
  // safe from any other caller.
  if (p_.state.operationRunning) return {core::Result::Refused};
  OperationScope scope(p_.state.operationRunning);
  BeginOperation();
  if (!pattern.anyBufferSize && p_.state.bufferSize == 0) {
    if (pattern.refuseWithoutDevice) p_.Message(Said::SelectDevice, core::MessageKind::Warning);
    p_.SetOutcome(core::Result::Refused);
  } else if (pattern.nothingLoaded && p_.state.dataLength == 0) {
    p_.Message(*pattern.nothingLoaded, core::MessageKind::Warning);
    p_.SetOutcome(core::Result::Refused);
  } else if (!pattern.adapterCheck || AdapterCheckPasses()) {
    p_.host().operationStarted();
    if (p_.state.familyCode == core::FamilyMcs51) {
      (this->*operation)();
    } else if (pattern.otherFamily) {
      p_.Message(*pattern.otherFamily, core::MessageKind::Warning);
      p_.SetOutcome(core::Result::Refused);
    }
  } else {
    p_.SetOutcome(core::Result::Failed);  // the adapter test failed
  }
  EndCommand();
  return p_.outcome;
}

core::Outcome ChipCommands::Read() {
  return RunChipCommand({.refuseWithoutDevice = true, .adapterCheck = true},
                        &ChipCommands::ReadChip);
}

core::Outcome ChipCommands::Program() {
  return RunChipCommand(
      {.refuseWithoutDevice = true, .nothingLoaded = Said::NothingToProgram, .adapterCheck = true},
      &ChipCommands::ProgramChip);
}

core::Outcome ChipCommands::Verify() {
  return RunChipCommand(
      {.refuseWithoutDevice = true, .nothingLoaded = Said::NothingToCompare, .adapterCheck = true},
      &ChipCommands::VerifyFromMenu);
}

core::Outcome ChipCommands::CheckBlank() {
  // No message without a device, and no adapter check for this command.
  return RunChipCommand({.otherFamily = Said::CannotCheck}, &ChipCommands::BlankCheck);
}

core::Outcome ChipCommands::Erase() {
  return RunChipCommand(
      {.refuseWithoutDevice = true, .adapterCheck = true, .otherFamily = Said::CannotErase},
      &ChipCommands::EraseChip);
}

core::Outcome ChipCommands::QueryVersion() {
  if (p_.state.operationRunning) return {core::Result::Refused};
  BeginOperation();
  protocol_.QueryVersion(op_.board);
  return p_.outcome;
}

ChipCommands::StreamEnd ChipCommands::ReadStream(
    std::uint32_t count, const std::function<bool(std::uint32_t, std::uint8_t)>& accept) {
  return protocol_.ReadStream(count, accept,
                              [this](std::uint32_t i) { return StepAndCheckCancel(i); });
}

void ChipCommands::ReadChip() {
  p_.SetProcessGauge(core::ChipWork::Read, op_.bufferSize);
  if (protocol_.ConnectBoard(op_.board) != 0) return;
  StreamEnd end = ReadStream(op_.bufferSize, [this](std::uint32_t i, std::uint8_t b) {
    p_.buffer[i] = b;
    return true;
  });
  protocol_.CloseAfterStream(end, op_.bufferSize);
  // A failed stream keeps dataLength and the caption as they were.
  if (end == StreamEnd::Quiet || end == StreamEnd::Surplus) return;
  if (p_.state.cancelRequested) {
    p_.Message(Said::Cancelled, core::MessageKind::Warning);
    p_.SetOutcome(core::Result::Cancelled);
    return;
  }
  p_.Message(Said::ChipRead, core::MessageKind::Info);
  p_.SetOutcome(core::Result::Succeeded);
  p_.host().chipImageRead();
  p_.state.dataLength = op_.bufferSize;
}

void ChipCommands::ReportMismatch(std::uint32_t address, std::uint8_t chipByte, core::Cause cause) {
  p_.host().differenceFound(address, chipByte, p_.buffer[address]);
  core::Status difference(Said::Difference, std::uint64_t{address});
  difference.chipByte = chipByte;
  difference.bufferByte = p_.buffer[address];
  p_.ReportFailure(difference, cause, core::Format("0x%06X", address));
  p_.outcome.address = address;
  p_.outcome.mismatch = core::Mismatch{address, chipByte, p_.buffer[address]};
}

bool ChipCommands::VerifyChip(bool quiet) {
  auto& s = p_.state;
  // dataLength is taken as the last address to compare, inclusive. The clamp lasts only for
  // the verify: kept, it would shorten the loaded data by the chip's last byte (an Invert
  // after a read and a verify would leave that byte as it was).
  const std::uint32_t saved = s.dataLength;
  if (s.dataLength >= op_.bufferSize) s.dataLength = op_.bufferSize - 1;
  const std::uint32_t last = s.dataLength;
  s.dataLength = saved;
  p_.SetProcessGauge(core::ChipWork::Verify, last);
  // Nothing compared is no verify: a program run must not report success.
  if (protocol_.ConnectBoard(op_.board) != 0) return false;
  StreamEnd end = ReadStream(last + 1, [this](std::uint32_t i, std::uint8_t v) {
    if (v == p_.buffer[i]) return true;
    ReportMismatch(i, v);
    return false;
  });
  protocol_.CloseAfterStream(end, last + 1);
  if (end != StreamEnd::Complete) return false;
  if (!quiet) p_.Message(Said::Verified, core::MessageKind::Done);
  p_.SetOutcome(core::Result::Succeeded);
  return true;
}

void ChipCommands::ProgramChip() {
  auto& s = p_.state;
  const std::uint32_t saved = s.dataLength;
  if (s.dataLength >= op_.bufferSize) s.dataLength = op_.bufferSize - 1;
  p_.SetProcessGauge(core::ChipWork::Program, s.dataLength);
  if (protocol_.ConnectBoard(op_.board) != 0 || StopBeforeWriting("written")) {
    s.dataLength = saved;
    return;
  }
  s.chipChanged = true;
  s.programmedWhole = s.verifiedWhole = false;
  const auto end =
      protocol_.ProgramStream(std::span<const std::uint8_t>(p_.buffer.data(), s.dataLength + 1),
                              [this](std::uint32_t i) { return StepAndCheckCancel(i); });
  s.writtenEnd = std::max(s.writtenEnd, end.sent);
  s.programmedWhole = end.kind == BoardProtocol::ProgramEnd::Complete;
  link_.ClosePort();
  if (end.kind == BoardProtocol::ProgramEnd::Refused) {
    // The message names what the chip holds at the address, not the byte it refused twice.
    const std::uint32_t a = end.address;
    ReportMismatch(a, ReadBackByte(a).value_or(p_.buffer[a]), core::Cause::ByteRefused);
  }
  if (s.programmedWhole) {
    s.verifiedWhole = VerifyChip(true);
    if (s.verifiedWhole) {
      p_.Message(Said::Programmed, core::MessageKind::Done);
      if (op_.lockMode == 0 || WriteLockBits()) {
        p_.ProgrammedMessage(s.dataLength + 1, op_.lockMode);
        p_.SetOutcome(core::Result::Succeeded);
      }
    }
  }
  s.dataLength = saved;
}

std::optional<std::uint8_t> ChipCommands::ReadBackByte(std::uint32_t address) {
  if (protocol_.ConnectBoard(op_.board) != 0) return std::nullopt;
  std::optional<std::uint8_t> held;
  StreamEnd end = ReadStream(address + 1, [&](std::uint32_t i, std::uint8_t b) {
    if (i == address) held = b;
    return true;
  });
  protocol_.CloseAfterStream(end, address + 1);
  return end == StreamEnd::Complete ? held : std::nullopt;
}

void ChipCommands::BlankCheck() {
  p_.SetProcessGauge(core::ChipWork::BlankCheck, op_.bufferSize);
  if (protocol_.ConnectBoard(op_.board) != 0) return;
  StreamEnd end = ReadStream(op_.bufferSize, [this](std::uint32_t i, std::uint8_t v) {
    if (v == 0xFF) return true;
    p_.ReportFailure(Said::NotBlank, core::Cause::NotBlank, core::Format("0x%06X", i));
    p_.outcome.address = i;
    return false;
  });
  protocol_.CloseAfterStream(end, op_.bufferSize);
  if (end == StreamEnd::Complete) {
    p_.Message(Said::Blank, core::MessageKind::Done);
    p_.SetOutcome(core::Result::Succeeded);
  }
}

void ChipCommands::EraseChip() {
  p_.SetProcessGauge(core::ChipWork::Erase, 1);
  if (protocol_.ConnectBoard(op_.board) != 0) return;
  if (StopBeforeWriting("erased")) return;
  p_.state.chipChanged = true;
  std::optional<std::uint8_t> verdict;
  // The verdict may take as long as the chip's longest erase.
  if (!protocol_.EraseExchange(&verdict, core::EraseVerdictMs(p_.state.deviceTag))) return;
  if (!verdict) {  // the board took the command; its verdict never came
    p_.Message({Said::NoAnswerTo, std::string(word::Erase)}, core::MessageKind::Warning);
    p_.SetOutcome(core::Result::Failed, core::Cause::NoVerdict, link_.portPath());
    link_.ClosePort();
    return;
  }
  if (*verdict == BoardReady) {
    p_.Message(Said::Erased, core::MessageKind::Done);
    p_.SetOutcome(core::Result::Succeeded);
  } else if (*verdict == BoardFailed) {
    p_.Message(Said::EraseFailed, core::MessageKind::Done);
    p_.SetOutcome(core::Result::Failed, core::Cause::BoardRefused);
  } else {
    // Neither 'a' nor 'f': the chip's state is not known, which the status line must say.
    p_.Message({Said::EraseAnswered, std::uint64_t{*verdict}}, core::MessageKind::Warning);
    p_.SetOutcome(core::Result::Failed, core::Cause::NoVerdict, link_.portPath());
  }
  link_.ClosePort();
}

}  // namespace vantorelle::commands
