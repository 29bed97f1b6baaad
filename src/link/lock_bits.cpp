#include "core/format.h"
#include "link/chip_commands.h"

namespace vantorelle::link {

void ChipCommands::sbLockBitClick() {
  RunChipCommand({.anyBufferSize = true, .adapterCheck = true}, &ChipCommands::WriteLockBits);
}

void ChipCommands::WriteLockBits() {
  if (op_.lockMode != 0) {
    if (protocol_.ConnectBoard(op_.board) != 0) {
      p_.state.errorFlag = true;  // no lock bits were written
      return;
    }
    if (StopBeforeWriting("locked")) return;
    p_.state.chipChanged = true;
    std::uint8_t r =
        link_.SendText(CommandLine(std::string(word::Lock) + std::to_string(op_.lockMode)));
    if (protocol_.LostStep()) {
      p_.state.errorFlag = true;
      return;
    }
    // The reply is the verdict, 'a' for success; a reply that is no verdict ("working") is
    // followed by the verdict, when one comes within the board's silence.
    if (r != BoardReady && r != BoardFailed) {
      if (const auto verdict = link_.ReadVerdict()) r = *verdict;
    }
    if (r == BoardReady) {
      p_.Message("Device LockBit OK", 2);
      p_.SetOutcome(core::Result::Succeeded);
      p_.state.errorFlag = false;
    } else {
      p_.Message("Device LockBit Fail", 2);
      p_.SetOutcome(core::Result::Failed, core::Cause::BoardRefused);
      p_.state.errorFlag = true;
    }
  }
  link_.ClosePort();
}

void ChipCommands::sbRdLBClick() {
  p_.model.pRdLBVisible = true;  // nothing is read from the chip: the field stays empty
  p_.winstat();
}

void ChipCommands::btnRdLbOKClick() {
  p_.model.pRdLBVisible = false;
}

void ChipCommands::Mcs51_lockbitChange(std::int32_t index) {
  p_.model.mcs51LockbitIndex = index;
  p_.state.lockMode = index;
}

void ChipCommands::btnLockBitClick() {
  p_.state.lockMode = p_.model.mcs51LockbitIndex;
  p_.model.pdLockBitVisible = false;
}

void ChipCommands::btnCancelLock_Click() {
  p_.model.pdLockBitVisible = false;
}

int ChipCommands::HardwareTest() {
  link_.WaitTicks(1000);
  link_.WaitTicks(1000);
  // The adapter's status input always reads 0x01 here, never the expected pattern.
  p_.Message("Hardware Error :  Check Power && connection", 1);
  const int result = 1;
  p_.AdapterReset();
  link_.WaitTicks(30000);
  link_.WaitTicks(30000);
  return result;
}

void ChipCommands::mnuTestClick() {
  HardwareTest();
}

}  // namespace vantorelle::link
