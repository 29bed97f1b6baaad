/*
 * Keeps the window's model in step with the programmer, in both directions. Reports from the
 * programmer overwrite fields of the model, while the panel handlers store the user's choice there
 * and, where it matters to the chip or buffer, hand it to the programmer. An operation's display
 * is opened by gaugeOpened, moved by progressMoved and taken down by refreshed, which also sets
 * the controls anew for the chosen chip family. Attach must come before any method that reads the
 * programmer's state, since the pointer starts out null.
 */
#include "ui/window_presenter.h"

#include "core/checksum.h"
#include "core/chip_presentation.h"
#include "core/format.h"
#include "core/text.h"
#include "words/status_text.h"

namespace vantorelle::ui {

using core::Format;

namespace {

// Each operation's progress bar has its own colour.
Rgb BarColour(core::ChipWork work) {
  // There is no default case, so a compiler can warn when a new kind of work has no colour; a
  // value outside the cases gets navy, the model's initial bar colour.
  switch (work) {
    case core::ChipWork::Read:
      return clBlack;
    case core::ChipWork::Verify:
    case core::ChipWork::BlankCheck:
      return clGreen;
    case core::ChipWork::Program:
    case core::ChipWork::Erase:
      return clRed;
  }
  return clNavy;
}

}  // namespace

void WindowPresenter::statusChanged(const core::Status& status, core::MessageKind kind) {
  // Warnings are red and finished work is black; every other kind is blue.
  model.statusColour = kind == core::MessageKind::Warning ? clRed
                       : kind == core::MessageKind::Done  ? clBlack
                                                          : clBlue;
  model.statusKind = kind;
  model.statusText = words::StatusText(status);
}

void WindowPresenter::gaugeOpened(core::ChipWork work, std::uint32_t maxValue) {
  model.idPanel.visible = false;
  auto& g = model.progress;
  g.panelVisible = true;
  g.caption = words::Caption(work);
  g.backgroundColour = clWhite;
  // Starts from zero, so the last operation's value is not shown against the new maximum.
  g.value = 0;
  g.maxValue = maxValue;
  g.barColour = BarColour(work);
  g.cancelVisible = true;
  g.gaugeVisible = true;
}

// The model is written before the window is told, so a window that renders during the call finds
// the new value.
void WindowPresenter::progressMoved(std::uint32_t value) {
  model.progress.value = value;
  window_.progressMoved(value);
}

// Sets the controls to their common state first, then the switch turns on what the family adds.
// The order matters: nothing from the previously chosen family may stay visible or enabled. It
// also undoes the disabling done by operationStarted.
void WindowPresenter::refreshed() {
  const auto& s = p_->state;
  auto& m = model;
  m.progress.panelVisible = false;
  m.edDevice = s.deviceName;
  checksumChanged();
  // Shows the last address, not the size: a buffer of 0x2000 bytes gives " 0x1FFF".
  m.edBuffer = Format(" 0x%X", static_cast<unsigned>(s.bufferSize - 1u));
  m.pICONEnabled = true;
  m.pMCS51SettingVisible = false;
  m.pAVRsettingVisible = false;
  m.sbErase = m.sbGetID = m.sbVerify = m.sbRead = m.sbBlank = m.sbProg = true;
  m.sbLockBit = m.sbRdLB = false;
  m.mnuErase = m.mnuGetID = m.mnuVerify = m.mnuRead = m.mnuBlank = true;
  switch (s.familyCode) {
    case core::FamilyMcs51:
    case 10:
    case 11:
      m.sbRdLB = m.sbLockBit = true;
      m.pMCS51SettingVisible = true;
      // Only modes 0 to 3 have a radio button; with another value the button checked before stays
      // checked.
      if (s.lockMode >= 0 && s.lockMode <= 3) m.lockRadioChecked = s.lockMode;
      break;
    case core::FamilyAvr:
      m.pAVRsettingVisible = true;
      break;
    default:
      break;
  }
  m.progress.gaugeVisible = false;
  m.progress.cancelVisible = false;
}

void WindowPresenter::checksumChanged() {
  model.edChecksum = core::ChecksumText(p_->image(), p_->state.checksumKind);
}

// A newly selected device starts with the first lock button checked, whatever was checked for the
// device before.
void WindowPresenter::deviceSelected() {
  model.idPanel.edLockMode.assign(1, ' ');  // a blank
  model.rbLock123Enabled = p_->state.lockMode3Offered;
  model.lockRadioChecked = 0;
}

void WindowPresenter::bufferCleared() {
  model.caption = std::string(core::CaptionPrefix);
}

void WindowPresenter::chipImageRead() {
  model.caption = std::string(core::CaptionPrefix) + p_->state.deviceName + " Image";
}

void WindowPresenter::fileShown(std::string_view path) {
  model.caption = std::string(core::CaptionPrefix) + std::string(core::NamePart(path));
}

// Both dialogs move to the loaded file's folder, and Save As proposes the full path, not just the
// name.
void WindowPresenter::fileLoaded(std::string_view path) {
  model.openFolder = std::string(core::FolderPart(path));
  model.saveFolder = model.openFolder;
  model.saveFileName = std::string(path);
}

void WindowPresenter::saveEnded(std::string_view name) {
  model.saveFileName = std::string(name);
  model.saveFolder = std::string(core::FolderPart(name));
  model.openFolder = model.saveFolder;
}

void WindowPresenter::differenceFound(std::uint32_t address, std::uint8_t chipByte,
                                      std::uint8_t bufferByte) {
  model.edTemp = words::DifferenceText(address, chipByte, bufferByte);
}

// Hides the boot-block lines first, then lets ShowBootBlock bring back those the identified chip
// has. With kind 0 the lock-bit lines stay hidden, so values from an earlier chip are not shown.
void WindowPresenter::signatureRead(const core::ChipSignature& signature) {
  auto& id = model.idPanel;
  id.visible = true;
  id.edLockbitVisible = id.lbLockbitVisible = false;
  id.edBootBlockIDVisible = id.lbBootBlock2Visible = false;
  id.edBootBlockID2.assign(1, ' ');  // a blank
  id.edLockModeVisible = true;
  const core::ChipIdentity who = core::IdentifyChip(signature);
  if (who.bootBlockKind != 0) ShowBootBlock(who.bootBlockKind);
  id.edManufacName = who.manufacturerName;
  id.edDeviceName = who.deviceName;
  id.edManufacID = Format(" 0x%02X", signature.manufacturer);
  id.edDeviceID = Format(" 0x%02X", signature.device);
}

// Fills both groups of lines whatever the kind, and lets the kind decide only which are visible.
// The two lock bytes come from the programmer's state, so they must be stored there before the
// signature is reported.
void WindowPresenter::ShowBootBlock(int kind) {
  auto& id = model.idPanel;
  const std::uint8_t bottom = p_->state.bootLockBottom;
  const std::uint8_t top = p_->state.bootLockTop;
  // Only the lowest bit counts: 0x01 and 0xFF give Enable, 0xFE gives Disable.
  auto lockOut = [](std::uint8_t b) { return (b & 1) ? " LockOut Enable" : " LockOut Disable"; };
  id.edLockbit = Format(" 0x%02X", bottom);
  id.lbLockbit = "Boot block Bottom";
  id.edLockMode = lockOut(bottom);
  const bool bottomGroup = kind == 1 || kind == 3;
  const bool topGroup = kind == 2 || kind == 3;
  id.edLockbitVisible = id.lbLockbitVisible = id.edLockModeVisible = bottomGroup;
  id.edBootBlockIDVisible = id.lbBootBlock2Visible = id.edBootBlockID2Visible = topGroup;
  id.edBootBlockID = Format(" 0x%02X", top);
  id.lbBootBlock2 = "Boot block Top";
  id.edBootBlockID2 = lockOut(top);
}

void WindowPresenter::ChooseChecksumKind(std::int32_t index) {
  model.cbCheckTypeIndex = index;
  p_->SetChecksumKind(index);
}

void WindowPresenter::ChoosePortIndex(std::int32_t index) {
  model.cbPortIndex = index;
  p_->ChoosePort(index);
}

void WindowPresenter::ShowReadLockPanel() {
  model.pRdLBVisible = true;  // nothing is read from the chip: the field stays empty
  p_->winstat();
}

void WindowPresenter::ChooseListedLockMode(std::int32_t index) {
  model.mcs51LockbitIndex = index;
  p_->state.lockMode = index;
}

// Stores the mode again although ChooseListedLockMode has done so, because the user may accept the
// entry already shown without choosing one.
void WindowPresenter::ApplyListedLockMode() {
  p_->state.lockMode = model.mcs51LockbitIndex;
  model.pdLockBitVisible = false;
}

// Pairs a field's text with its number by pointers into the model. An unknown tag gives two null
// pointers; both are set together, so callers test only the text.
WindowPresenter::MoveField WindowPresenter::MoveFieldOf(std::int32_t tag) {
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

// Keeps the text as typed, but changes the number only when the text scans as hex. If the field
// held 0x100 and the new text does not scan, the number stays 0x100 and LeaveMoveField puts
// "0x100" back in the field.
void WindowPresenter::EditMoveField(std::int32_t tag, std::string_view text) {
  const MoveField field = MoveFieldOf(tag);
  if (field.text == nullptr) return;
  *field.text = std::string(text);
  if (const auto value = core::ScanHex(text)) *field.value = *value;
}

void WindowPresenter::LeaveMoveField(std::int32_t tag) {
  const MoveField field = MoveFieldOf(tag);
  if (field.text == nullptr) return;
  *field.text = Format("0x%X", static_cast<unsigned>(*field.value));
}

// Moves by the scanned numbers, not the texts. A refusal leaves the panel open with its values, so
// they can be corrected.
void WindowPresenter::MoveBlock() {
  const auto& move = model.move;
  if (!p_->MoveBlock(move.addressA, move.addressB, move.size)) return;  // refused, shown
  model.move.visible = false;
  p_->Message(core::Status::Verbatim("Move Data(buffer) A to B address OK"),
              core::MessageKind::Done);
  p_->winstat();
}

}  // namespace vantorelle::ui
