#include "core/programmer.h"

#include <algorithm>
#include <cstring>

#include "core/checksum.h"
#include "core/format.h"
#include "core/text.h"

namespace vantorelle::core {

Programmer::Programmer(Host& host, Clock& clock) : host_(host), clock_(clock) {}

void Programmer::Message(std::string_view text, std::int32_t kind) {
  model.statusColour = kind == 1 ? clRed : kind == 2 ? clBlack : clBlue;
  if (kind == 1 || kind == 2) host_.playSound(kind);
  model.statusKind = kind;
  model.statusText = std::string(text);
  host_.repaintNow();
  host_.messageShown(model.statusText, kind);
}

void Programmer::SetProcessGauge(std::string_view caption, std::uint32_t maxValue, Rgb barColour) {
  model.idPanel.visible = false;
  model.progress.panelVisible = true;
  model.progress.caption = std::string(caption);
  Message(caption, 0);
  state.cancelRequested = false;
  model.progress.backgroundColour = clWhite;
  model.progress.value = 0;
  model.progress.maxValue = maxValue;
  model.progress.barColour = barColour;
  model.progress.cancelVisible = true;
  model.progress.gaugeVisible = true;
  host_.repaintNow();
  host_.pumpEvents();
}

void Programmer::winstat() {
  model.progress.panelVisible = false;
  UpdateChecksum();
  model.edBuffer = Format(" 0x%X", static_cast<unsigned>(state.bufferSize - 1u));
  model.pICONEnabled = true;
  model.pMCS51SettingVisible = false;
  model.pAVRsettingVisible = false;
  model.sbErase = model.sbGetID = model.sbVerify = model.sbRead = model.sbBlank = model.sbProg =
      true;
  model.sbLockBit = model.sbRdLB = false;
  model.mnuErase = model.mnuGetID = model.mnuVerify = model.mnuRead = model.mnuBlank = true;
  switch (state.familyCode) {
    case FamilyMcs51:
    case 10:
    case 11:
      model.sbRdLB = model.sbLockBit = true;
      model.pMCS51SettingVisible = true;
      if (state.lockMode >= 0 && state.lockMode <= 3) model.lockRadioChecked = state.lockMode;
      break;
    case FamilyAvr:
      model.pAVRsettingVisible = true;
      break;
    default:
      break;
  }
  host_.repaintViews();
  model.progress.gaugeVisible = false;
  model.progress.cancelVisible = false;
}

void Programmer::UpdateChecksum() {
  model.edChecksum = ChecksumText(image(), state.checksumKind);
}

void Programmer::cbCheckTypeChange(std::int32_t index) {
  model.cbCheckTypeIndex = index;
  state.checksumKind = index;
  UpdateChecksum();
}

void Programmer::ClearBuf(std::int32_t value) {
  model.caption = std::string(CaptionPrefix);
  buffer.fill(value < 2 ? 0xFF : 0x00);
  winstat();  // repaints both views too
}

void Programmer::Clear1Click(std::int32_t tag) {
  ClearBuf(tag);
}

void Programmer::InvertDATA1Click() {
  for (std::uint32_t i = 0; i < state.dataLength; ++i)
    buffer[i] = static_cast<std::uint8_t>(~buffer[i]);
  winstat();
}

void Programmer::Swapbyte1Click() {
  // With an odd dataLength the last loaded byte trades places with the first byte after the
  // data. dataLength never exceeds the buffer, so the guard only documents the bound.
  for (std::uint32_t i = 0; i < state.dataLength && i + 1 < ChipBufferSize; i += 2) {
    std::swap(buffer[i], buffer[i + 1]);
  }
  winstat();
}

void Programmer::AT89C51_Click(const DeviceMenuEntry& entry) {
  if (!entry.enabled || entry.separator) return;
  SelectDevice(entry.tag, entry.caption);
}

void Programmer::SelectDevice(DeviceTag tag, std::string_view name) {
  state.deviceTag = tag;
  model.edDevice = std::string(name);
  // ResetDeviceParameters
  state.familyCode = 0;
  state.serialMode = false;
  state.eprFastPro = 0;
  model.idPanel.edLockMode.assign(1, ' ');  // a blank
  state.deviceCommand = "D51\n";
  model.rbLock123Enabled = true;
  model.lockRadioChecked = 0;
  rbLock0Click(0);
  if (const auto row = FindDevice(tag)) {
    SetBufferSize(row->bufferSize);
    state.deviceCommand = std::string(row->deviceCommand);
    state.sizeCommand = std::string(row->sizeCommand);
    if (!row->offersLock123) model.rbLock123Enabled = false;
  }
  state.familyCode = FamilyMcs51;
  state.serialMode = true;
  winstat();
}

void Programmer::SetBufferSize(std::uint32_t size) {
  state.bufferSize = size;
  host_.layoutViews();
}

void Programmer::rbLock0Click(std::int32_t tag) {
  state.lockMode = tag;
  model.lockRadioChecked = tag;
}

void Programmer::cbPortChange(std::int32_t index) {
  model.cbPortIndex = index;
  if (index >= 0 && index <= 3) state.portNumber = index + 1;
}

Programmer::MoveField Programmer::MoveFieldOf(std::int32_t tag) {
  // The Move panel's fields by their tags 1..3: each one's text and its value.
  switch (tag) {
    case 1:
      return {&model.move.edAdrs_A, &model.move.addressA};
    case 2:
      return {&model.move.edAdrs_B, &model.move.addressB};
    case 3:
      return {&model.move.edSizeMove, &model.move.size};
    default:
      return {};
  }
}

void Programmer::MoveAtoBaddress1Click() {
  model.move.visible = true;
}

void Programmer::edAdrs_AChange(std::int32_t tag, std::string_view text) {
  const MoveField field = MoveFieldOf(tag);
  if (field.text == nullptr) return;
  *field.text = std::string(text);
  if (const auto value = ScanHex(text)) *field.value = *value;
}

void Programmer::edAdrs_A_exit(std::int32_t tag) {
  const MoveField field = MoveFieldOf(tag);
  if (field.text == nullptr) return;
  *field.text = Format("0x%X", static_cast<unsigned>(*field.value));
}

void Programmer::btnMoveABClick() {
  const std::uint64_t a = model.move.addressA;
  const std::uint64_t b = model.move.addressB;
  const std::uint64_t size = model.move.size;
  // Checked in 64 bits, so a block whose end overflows 32 bits is refused too.
  if (a + size > ChipBufferSize || b + size > ChipBufferSize) {
    Message(Format("Move refused: the block must lie inside the buffer (0x0 to 0x%X)",
                   static_cast<unsigned>(ChipBufferSize - 1)),
            1);
    return;
  }
  // memmove equals a copy through a temporary block, so overlap works in both directions.
  if (a != b && size != 0) std::memmove(&buffer[b], &buffer[a], size);
  model.move.visible = false;
  Message("Move Data(buffer) A to B address OK", 2);
  winstat();
}

void Programmer::ReportFailure(std::string_view text, Cause cause, std::string detail) {
  Message(text, 1);
  SetOutcome(Result::Failed, cause, std::move(detail));
  AdapterReset();
}

void Programmer::ShowFileInCaption(std::string_view path) {
  model.caption = std::string(CaptionPrefix) + std::string(NamePart(path));
}

void Programmer::AdapterReset() {
  WaitTicks(clock_, 10000);
}

}  // namespace vantorelle::core
