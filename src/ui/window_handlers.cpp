// Which handler each control of the window runs. Every one goes through Run, the window's one
// gate while a chip operation runs; only Cancel reaches the operation directly. And what the
// status line's tip advises after a failure.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include "core/format.h"
#include "ui/main_window.h"
#include "words/advice.h"

namespace vantorelle::ui {

// Looks up the controls by name and ties them to their handlers; in the loops, a name the window
// lacks is skipped. Call it once: a second call would connect the handlers again, so one click
// would run them twice. The lambdas hold references to the programmer, the presenter and the chip,
// so these must stay the same objects for as long as the controls can send signals.
void TfrmEprom::ConnectHandlers() {
  auto& p = session_->programmer();
  auto& w = *presenter_;
  auto& c = session_->chip;
  const std::pair<const char*, std::function<void()>> clicks[] = {
      {"SpeedButton1", [this] { mnuLoadClick(); }},
      {"SpeedButton2", [this] { mnuSaveClick(); }},
      {"sbClear", [&p] { p.ClearBuffer(0xFF); }},
      {"sbRead", [&c] { c.Read(); }},
      {"sbVerify", [&c] { c.Verify(); }},
      {"sbBlank", [&c] { c.CheckBlank(); }},
      {"sbGetID", [&c] { c.ReadId(); }},
      {"sbRdLB", [&w] { w.ShowReadLockPanel(); }},
      {"SpeedButton3", [&w] { w.OpenMovePanel(); }},
      {"sbProg", [&c] { c.Program(); }},
      {"sbErase", [&c] { c.Erase(); }},
      {"sbLockBit", [&c] { c.WriteLock(); }},
      {"Button1", [&c] { c.QueryVersion(); }},
      {"btnOK_ID", [&w] { w.CloseIdPanel(); }},
      {"btnRdLbOK", [&w] { w.CloseReadLockPanel(); }},
      {"btnLockBit", [&w] { w.ApplyListedLockMode(); }},
      {"btnCancelLock_", [&w] { w.CloseLockModePanel(); }},
      {"btnMoveAB", [&w] { w.MoveBlock(); }},
      {"Button15", [&w] { w.CloseMovePanel(); }},
  };
  for (const auto& [name, handler] : clicks) {
    auto* button = control<QAbstractButton>(name);
    if (button == nullptr) continue;
    // The handler is captured by copy, because the table it comes from ends with this method while
    // the connection lives on.
    connect(button, &QAbstractButton::clicked, this, [this, handler] { Run(handler); });
  }
  // The one control that is not refused while an operation runs.
  connect(control<QPushButton>("btnCancel"), &QPushButton::clicked, this,
          [this] { session_->programmer().RequestCancel(); });

  const std::pair<const char*, std::function<void(int)>> lists[] = {
      {"cbCheckType", [&w](int index) { w.ChooseChecksumKind(index); }},
      {"cbPort", [&w](int index) { w.ChoosePortIndex(index); }},
      {"Mcs51_lockbit", [&w](int index) { w.ChooseListedLockMode(index); }},
  };
  for (const auto& [name, handler] : lists) {
    auto* list = control<QComboBox>(name);
    if (list == nullptr) continue;
    // activated comes only from the user's choice, so setting the list's index from code does not
    // run the handler.
    connect(list, &QComboBox::activated, this,
            [this, handler](int index) { Run([&handler, index] { handler(index); }); });
  }

  // The lock radio buttons carry their lock mode as their Tag.
  lockGroup_ = new QButtonGroup(this);
  const char* radios[] = {"rbLock0", "rbLock1", "rbLock12", "rbLock123"};
  for (int tag = 0; tag < 4; ++tag) {
    // The explicit id makes idClicked deliver the lock mode: rbLock12 sends 2.
    // HandleLockOptionFocus() also relies on the group, where a button outside it has a negative
    // id.
    if (auto* rb = control<QRadioButton>(radios[tag])) lockGroup_->addButton(rb, tag);
  }
  connect(lockGroup_, &QButtonGroup::idClicked, this,
          [this, &p](int tag) { Run([&p, tag] { p.SetLockMode(tag); }); });

  // The fuse bits: Tag 0..5 is the bit.
  const char* fuses[] = {"cbFbit0", "cbFbit1", "cbFbit2", "cbFbit3", "cbFbit4", "cbFbit5"};
  for (int tag = 0; tag < 6; ++tag) {
    auto* box = control<QCheckBox>(fuses[tag]);
    if (box == nullptr) continue;
    connect(box, &QCheckBox::clicked, this,
            [this, tag](bool ticked) { Run([this, tag, ticked] { cbFbit0Click(tag, ticked); }); });
  }

  // The Move fields: Tag 1 A, 2 B, 3 the size.
  const char* moveFields[] = {"edAdrs_A", "edAdrs_B", "edSizeMove"};
  for (int tag = 1; tag <= 3; ++tag) {
    auto* field = control<QLineEdit>(moveFields[tag - 1]);
    if (field == nullptr) continue;
    // HandleFormKey() reads this property when Enter is pressed, to know which field to leave
    // before the move. A line edit without it reads as 0, outside 1..3, and is passed over.
    field->setProperty("Tag", tag);
    // textEdited is sent for the user's typing but not for setText(), so a field reformatted by
    // code does not come back here as an edit.
    connect(field, &QLineEdit::textEdited, this, [this, &w, tag](const QString& text) {
      Run([&w, tag, text] { w.EditMoveField(tag, text.toStdString()); });
    });
    connect(field, &QLineEdit::editingFinished, this,
            [this, &w, tag] { Run([&w, tag] { w.LeaveMoveField(tag); }); });
  }
}

QString TfrmEprom::StatusAdvice() const {
  const core::Outcome& outcome = session_->programmer().outcome;
  if (outcome.cause == core::Cause::PortNotOpened) return QString::fromStdString(outcome.detail);
  // Port numbers count from 1 and list items from 0, so port 3 reads item 2. A number outside the
  // list leaves the device empty, and the advice then names the port as "Com3" alone.
  const int number = session_->programmer().state.portNumber;
  const QString device = cbPort_ != nullptr && number >= 1 && number <= cbPort_->count()
                             ? cbPort_->itemData(number - 1, Qt::ToolTipRole).toString()
                             : QString();
  const std::string where = device.isEmpty()
                                ? core::Format("Com%d", number)
                                : core::Format("%s (Com%d)", device.toStdString().c_str(), number);
  QString advice = QString::fromStdString(words::Advice(outcome, where));
  // The first character can be changed only if there is one; empty advice is returned as it is.
  if (!advice.isEmpty()) advice[0] = advice[0].toUpper();
  return advice;
}

}  // namespace vantorelle::ui
