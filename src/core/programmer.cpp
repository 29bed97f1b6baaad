#include "core/programmer.h"

#include <algorithm>
#include <cstring>

#include "core/checksum.h"
#include "core/format.h"
#include "core/text.h"

namespace vantorelle::core {

Programmer::Programmer(Host& host, Clock& clock) : host_(host), clock_(clock) {}

void Programmer::Message(std::string_view text, MessageKind kind) {
  model.statusColour = kind == MessageKind::Warning ? clRed
                       : kind == MessageKind::Done  ? clBlack
                                                    : clBlue;
  if (kind != MessageKind::Info) host_.playSound(kind);
  model.statusKind = kind;
  model.statusText = std::string(text);
  host_.repaintNow();
  host_.messageShown(model.statusText, kind);
}

void Programmer::SetProcessGauge(std::string_view caption, std::uint32_t maxValue, Rgb barColour) {
  model.idPanel.visible = false;
  model.progress.panelVisible = true;
  model.progress.caption = std::string(caption);
  host_.progressStarted(caption, maxValue);
  Message(caption, MessageKind::Info);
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
  model.edDevice = state.deviceName;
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

void Programmer::SetChecksumKind(std::int32_t index) {
  model.cbCheckTypeIndex = index;
  state.checksumKind = index;
  UpdateChecksum();
}

void Programmer::ClearBuffer(std::uint8_t value) {
  model.caption = std::string(CaptionPrefix);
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

void Programmer::ChooseChip(const ChipRow& entry) {
  if (!entry.enabled || entry.separator) return;
  SelectDevice(entry.tag, entry.caption);
}

void Programmer::SelectDevice(DeviceTag tag, std::string_view name) {
  state.deviceTag = tag;
  state.deviceName = std::string(name);
  // ResetDeviceParameters
  state.familyCode = 0;
  state.serialMode = false;
  state.eprFastPro = 0;
  model.idPanel.edLockMode.assign(1, ' ');  // a blank
  state.deviceCommand = "D51\n";
  model.rbLock123Enabled = true;
  model.lockRadioChecked = 0;
  SetLockMode(0);
  if (const auto row = FindChipByTag(tag)) {
    SetBufferSize(row->bufferSize);
    state.deviceCommand = std::string(row->deviceCommand);
    state.sizeCommand = std::string(row->sizeCommand);
    if (row->highestLockMode < 3) model.rbLock123Enabled = false;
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
  model.lockRadioChecked = mode;
}

void Programmer::ShowReadLockPanel() {
  model.pRdLBVisible = true;  // nothing is read from the chip: the field stays empty
  winstat();
}

void Programmer::ChooseListedLockMode(std::int32_t index) {
  model.mcs51LockbitIndex = index;
  state.lockMode = index;
}

void Programmer::ApplyListedLockMode() {
  state.lockMode = model.mcs51LockbitIndex;
  model.pdLockBitVisible = false;
}

void Programmer::SetPortIndex(std::int32_t index) {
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

void Programmer::OpenMovePanel() {
  model.move.visible = true;
}

void Programmer::EditMoveField(std::int32_t tag, std::string_view text) {
  const MoveField field = MoveFieldOf(tag);
  if (field.text == nullptr) return;
  *field.text = std::string(text);
  if (const auto value = ScanHex(text)) *field.value = *value;
}

void Programmer::LeaveMoveField(std::int32_t tag) {
  const MoveField field = MoveFieldOf(tag);
  if (field.text == nullptr) return;
  *field.text = Format("0x%X", static_cast<unsigned>(*field.value));
}

void Programmer::MoveBlock() {
  const std::uint64_t a = model.move.addressA;
  const std::uint64_t b = model.move.addressB;
  const std::uint64_t size = model.move.size;
  // Checked in 64 bits, so a block whose end overflows 32 bits is refused too.
  if (a + size > ChipBufferSize || b + size > ChipBufferSize) {
    Message(Format("Move refused: the block must lie inside the buffer (0x0 to 0x%X)",
                   static_cast<unsigned>(ChipBufferSize - 1)),
            MessageKind::Warning);
    return;
  }
  // memmove equals a copy through a temporary block, so overlap works in both directions.
  if (a != b && size != 0) std::memmove(&buffer[b], &buffer[a], size);
  model.move.visible = false;
  Message("Move Data(buffer) A to B address OK", MessageKind::Done);
  winstat();
}

void Programmer::ReportFailure(std::string_view text, Cause cause, std::string detail) {
  Message(text, MessageKind::Warning);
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
