#include "core/programmer.h"

#include <algorithm>
#include <cstring>

namespace vantorelle::core {

Programmer::Programmer(Host& host, Clock& clock) : host_(host), clock_(clock) {}

void Programmer::Message(const Status& status, MessageKind kind) {
  if (kind != MessageKind::Info) host_.playSound(kind);
  host_.statusChanged(status, kind);
  host_.repaintNow();
  host_.messageShown(status, kind);
}

void Programmer::ProgrammedMessage(std::uint32_t bytes, std::int32_t lockMode) {
  const Status status(Said::ProgrammedAndLocked);
  host_.playSound(MessageKind::Done);
  host_.statusChanged(status, MessageKind::Done);
  host_.repaintNow();
  host_.programmed(status, bytes, lockMode);
}

void Programmer::SetProcessGauge(ChipWork work, std::uint32_t maxValue) {
  host_.gaugeOpened(work, maxValue);
  host_.progressStarted(work, maxValue);
  Message(CaptionOf(work), MessageKind::Info);
  state.cancelRequested = false;
  host_.repaintNow();
  host_.pumpEvents();
}

void Programmer::winstat() {
  host_.refreshed();
  host_.repaintViews();
}

void Programmer::SetChecksumKind(std::int32_t index) {
  state.checksumKind = index;
  host_.checksumChanged();
}

void Programmer::ClearBuffer(std::uint8_t value) {
  host_.bufferCleared();
  buffer.fill(value);
  winstat();  // repaints both views too
}

void Programmer::InvertData() {
  for (std::uint32_t i = 0; i < state.dataLength; ++i)
    buffer[i] = static_cast<std::uint8_t>(~buffer[i]);
  winstat();
}

void Programmer::SwapBytePairs() {
  // With an odd dataLength the last loaded byte trades places with the first byte after the
  // data. dataLength never exceeds the buffer, so the guard only documents the bound.
  for (std::uint32_t i = 0; i < state.dataLength && i + 1 < ChipBufferSize; i += 2) {
    std::swap(buffer[i], buffer[i + 1]);
  }
  winstat();
}

bool Programmer::MoveBlock(std::uint32_t a, std::uint32_t b, std::uint32_t size) {
  // Checked in 64 bits, so a block whose end overflows 32 bits is refused too.
  if (std::uint64_t{a} + size > ChipBufferSize || std::uint64_t{b} + size > ChipBufferSize) {
    Message(Status(Said::MoveRefused, std::uint64_t{ChipBufferSize - 1}), MessageKind::Warning);
    return false;
  }
  // memmove equals a copy through a temporary block, so overlap works in both directions.
  if (a != b && size != 0) std::memmove(&buffer[b], &buffer[a], size);
  return true;
}

void Programmer::ChooseChip(const ChipRow& entry) {
  if (!entry.enabled) return;
  SelectDevice(entry.tag, entry.caption);
}

void Programmer::SelectDevice(DeviceTag tag, std::string_view name) {
  state.deviceTag = tag;
  state.deviceName = std::string(name);
  // ResetDeviceParameters
  state.familyCode = 0;
  state.serialMode = false;
  state.eprFastPro = 0;
  state.deviceCommand = "D51\n";
  const auto row = FindChipByTag(tag);
  // The 20-pin chips have no lock bit 3; a tag no chip has keeps every mode.
  state.lockMode3Offered = !row || row->highestLockMode >= 3;
  host_.deviceSelected();
  SetLockMode(0);
  if (row) {
    SetBufferSize(row->bufferSize);
    state.deviceCommand = std::string(row->deviceCommand);
    state.sizeCommand = std::string(row->sizeCommand);
  }
  state.familyCode = FamilyMcs51;
  state.serialMode = true;
  winstat();
}

void Programmer::SetBufferSize(std::uint32_t size) {
  state.bufferSize = size;
  host_.layoutViews();
}

void Programmer::SetLockMode(std::int32_t mode) {
  state.lockMode = mode;
  host_.lockModeSet(mode);
}

void Programmer::ChoosePort(std::int32_t index) {
  if (index >= 0 && index <= 3) state.portNumber = index + 1;
}

void Programmer::ReportFailure(const Status& status, Cause cause, std::string detail) {
  Message(status, MessageKind::Warning);
  SetOutcome(Result::Failed, cause, std::move(detail));
  AdapterReset();
}

void Programmer::AdapterReset() {
  WaitTicks(clock_, 10000);
}

}  // namespace vantorelle::core
