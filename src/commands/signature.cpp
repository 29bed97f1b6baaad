#include "commands/chip_commands.h"
#include "core/format.h"

namespace vantorelle::commands {

core::Outcome ChipCommands::ReadId() {
  // No test of bufferSize: without a device serialMode is clear and the adapter test fails.
  return RunChipCommand({.anyBufferSize = true, .adapterCheck = true},
                        &ChipCommands::ReadSignature);
}

void ChipCommands::ReadSignature() {
  if (protocol_.ConnectBoard(op_.board) != 0) return;
  const auto signature = protocol_.SignatureExchange();
  if (!signature) return;
  p_.state.signatureThirdByte = signature->third;
  p_.state.signatureManufacturer = signature->manufacturer;
  p_.state.signatureDevice = signature->device;
  p_.host().signatureRead(*signature);
  p_.SetOutcome(core::Result::Succeeded);
  p_.outcome.signature = *signature;
  link_.ClosePort();
}

}  // namespace vantorelle::commands
