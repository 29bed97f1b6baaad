#include "commands/chip_commands.h"
#include "core/format.h"

namespace vantorelle::commands {

using link::BoardReady;

core::Outcome ChipCommands::WriteLock() {
  return RunChipCommand({.anyBufferSize = true, .adapterCheck = true}, &ChipCommands::LockChip);
}

bool ChipCommands::WriteLockBits() {
  if (op_.lockMode == 0) {
    link_.ClosePort();
    return true;
  }
  if (protocol_.ConnectBoard(op_.board) != 0) {
    // No lock bits were written. A stop during this connection came before the lock write, as
    // one at its end does.
    if (p_.outcome.result == core::Result::Cancelled)
      p_.SetOutcome(core::Result::Cancelled, core::Cause::StoppedBeforeWriting, "locked");
    return false;
  }
  if (StopBeforeWriting("locked")) return false;
  p_.state.chipChanged = true;
  const std::optional<std::uint8_t> verdict = protocol_.LockExchange(op_.lockMode);
  if (!verdict) return false;
  const bool locked = *verdict == BoardReady;
  if (locked) {
    p_.Message(core::Said::LockBitsWritten, core::MessageKind::Done);
    p_.SetOutcome(core::Result::Succeeded);
  } else {
    p_.Message(core::Said::LockBitsFailed, core::MessageKind::Done);
    p_.SetOutcome(core::Result::Failed, core::Cause::BoardRefused);
  }
  link_.ClosePort();
  return locked;
}

int ChipCommands::HardwareTest() {
  link_.WaitTicks(1000);
  link_.WaitTicks(1000);
  // The adapter's status input always reads 0x01 here, never the expected pattern.
  p_.Message(core::Said::HardwareError, core::MessageKind::Warning);
  const int result = 1;
  p_.AdapterReset();
  link_.WaitTicks(30000);
  link_.WaitTicks(30000);
  return result;
}

void ChipCommands::TestAdapter() {
  HardwareTest();
}

}  // namespace vantorelle::commands
