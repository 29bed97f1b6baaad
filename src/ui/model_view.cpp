/*
 * Binds a window model to Qt controls by object name. Static tables pair a control's name with a
 * small accessor on the model; the constructor looks each name up once under the root and keeps
 * the pointers it found, next to pointers into the tables. After that render pushes texts,
 * visibility and enabled state to the controls, and applyEnabled does the enabled part alone. Data
 * goes one way, from model to controls. The control pointers are raw, so the controls must live as
 * long as the view is used.
 */
#include "ui/model_view.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

#include "ui/form.h"

namespace vantorelle::ui {
namespace {

using M = WindowModel;

// The return type must be spelled out: left to deduction, each lambda would return a string by
// value and no longer convert to the function pointer in TextBinding.
const TextBinding kTexts[] = {
    {"edBuffer", [](const M& m) -> const std::string& { return m.edBuffer; }},
    {"edChecksum", [](const M& m) -> const std::string& { return m.edChecksum; }},
    {"edDevice", [](const M& m) -> const std::string& { return m.edDevice; }},
    {"edVersion", [](const M& m) -> const std::string& { return m.edVersion; }},
    {"edTemp", [](const M& m) -> const std::string& { return m.edTemp; }},
    {"edEPRFuse", [](const M& m) -> const std::string& { return m.edEPRFuse; }},
    {"edManufacID", [](const M& m) -> const std::string& { return m.idPanel.edManufacID; }},
    {"edDeviceID", [](const M& m) -> const std::string& { return m.idPanel.edDeviceID; }},
    {"edManufacName", [](const M& m) -> const std::string& { return m.idPanel.edManufacName; }},
    {"edDeviceName", [](const M& m) -> const std::string& { return m.idPanel.edDeviceName; }},
    {"edLockbit", [](const M& m) -> const std::string& { return m.idPanel.edLockbit; }},
    {"lbLockbit", [](const M& m) -> const std::string& { return m.idPanel.lbLockbit; }},
    {"edLockMode", [](const M& m) -> const std::string& { return m.idPanel.edLockMode; }},
    {"edBootBlockID", [](const M& m) -> const std::string& { return m.idPanel.edBootBlockID; }},
    {"lbBootBlock2", [](const M& m) -> const std::string& { return m.idPanel.lbBootBlock2; }},
    {"edBootBlockID2", [](const M& m) -> const std::string& { return m.idPanel.edBootBlockID2; }},
    {"edAdrs_A", [](const M& m) -> const std::string& { return m.move.edAdrs_A; }},
    {"edAdrs_B", [](const M& m) -> const std::string& { return m.move.edAdrs_B; }},
    {"edSizeMove", [](const M& m) -> const std::string& { return m.move.edSizeMove; }},
};

// These names must resolve to widgets, since visible_ holds nothing else. A name may stand in
// several tables: edLockbit has a text above and a visibility here.
const FlagBinding kVisible[] = {
    {"pMCS51Setting", [](const M& m) { return m.pMCS51SettingVisible; }},
    {"pAVRsetting", [](const M& m) { return m.pAVRsettingVisible; }},
    {"pIDcode", [](const M& m) { return m.idPanel.visible; }},
    {"edLockbit", [](const M& m) { return m.idPanel.edLockbitVisible; }},
    {"lbLockbit", [](const M& m) { return m.idPanel.lbLockbitVisible; }},
    {"edLockMode", [](const M& m) { return m.idPanel.edLockModeVisible; }},
    {"edBootBlockID", [](const M& m) { return m.idPanel.edBootBlockIDVisible; }},
    {"lbBootBlock2", [](const M& m) { return m.idPanel.lbBootBlock2Visible; }},
    {"edBootBlockID2", [](const M& m) { return m.idPanel.edBootBlockID2Visible; }},
    {"pRdLB", [](const M& m) { return m.pRdLBVisible; }},
    {"pMoveAB", [](const M& m) { return m.move.visible; }},
    {"pdLockBit", [](const M& m) { return m.pdLockBitVisible; }},
};

// What winstat and the chip commands enable; the tool bar as a whole is pICON.
const FlagBinding kEnabled[] = {
    {"pICON", [](const M& m) { return m.pICONEnabled; }},
    {"sbErase", [](const M& m) { return m.sbErase; }},
    {"sbGetID", [](const M& m) { return m.sbGetID; }},
    {"sbVerify", [](const M& m) { return m.sbVerify; }},
    {"sbRead", [](const M& m) { return m.sbRead; }},
    {"sbBlank", [](const M& m) { return m.sbBlank; }},
    {"sbProg", [](const M& m) { return m.sbProg; }},
    {"sbLockBit", [](const M& m) { return m.sbLockBit; }},
    {"sbRdLB", [](const M& m) { return m.sbRdLB; }},
    {"rbLock123", [](const M& m) { return m.rbLock123Enabled; }},
    {"mnuErase", [](const M& m) { return m.mnuErase; }},
    {"mnuGetID", [](const M& m) { return m.mnuGetID; }},
    {"mnuVerify", [](const M& m) { return m.mnuVerify; }},
    {"mnuRead", [](const M& m) { return m.mnuRead; }},
    {"mnuBlank", [](const M& m) { return m.mnuBlank; }},
};

// Menu commands that would disturb a running operation or change what it uses. Exit stays:
// during an operation it asks, as the title bar's close button does.
constexpr const char* kBusyOffCommands[] = {
    "mnuRead",   "mnuProgram",       "mnuVerify", "mnuBlank", "mnuErase", "mnuGetID",
    "mnuLoad",   "mnuSave",          "mnuClear",  "OxFF1",    "N0x001",   "InvertDATA1",
    "Swapbyte1", "MoveAtoBaddress1", "Device1",   "mnuTest",
};

// Comparing through string_view compares characters. Comparing the two char pointers would not do,
// because equal literals in different tables need not share an address.
bool Contains(std::span<const char* const> names, std::string_view name) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

}  // namespace

// The spans look into static arrays, so they stay valid for the whole program and callers need not
// copy them.
std::span<const TextBinding> TextBindings() {
  return kTexts;
}
std::span<const FlagBinding> VisibleBindings() {
  return kVisible;
}
std::span<const FlagBinding> EnabledBindings() {
  return kEnabled;
}
std::span<const char* const> BusyOffCommands() {
  return kBusyOffCommands;
}

void ModelView::Target::setEnabled(bool on) const {
  // For a widget isEnabled is also false while a parent is disabled. A container therefore has to
  // come before its controls in enabled_: otherwise a control to be switched off is skipped as
  // already off, and comes back on with its container.
  if (widget != nullptr && widget->isEnabled() != on) widget->setEnabled(on);
  if (action != nullptr && action->isEnabled() != on) action->setEnabled(on);
}

ModelView::Target ModelView::find(QObject* root, const char* name) {
  const QString objectName = QString::fromLatin1(name);
  Target t;
  // Menus are tried first because a QMenu is itself a QWidget: the last branch would find it too,
  // but what must be switched is the action that opens it.
  if (auto* menu = root->findChild<QMenu*>(objectName)) {
    t.action = menu->menuAction();
  } else if (auto* action = root->findChild<QAction*>(objectName)) {
    t.action = action;
  } else {
    t.widget = root->findChild<QWidget*>(objectName);
  }
  if (t.widget == nullptr && t.action == nullptr) unbound_ << objectName;
  return t;
}

ModelView::ModelView(QObject* root) {
  for (const TextBinding& b : kTexts) {
    const Target t = find(root, b.name);
    // Nothing to write to here; find has already noted a name that matched nothing.
    if (t.widget == nullptr) continue;
    // A text goes into a line edit or a label; a control of another type would show nothing.
    if (qobject_cast<QLineEdit*>(t.widget) == nullptr && qobject_cast<QLabel*>(t.widget) == nullptr)
      unbound_ << QString::fromLatin1(b.name) + " (a " + t.widget->metaObject()->className() + ")";
    // A control of the wrong type is kept as well; the casts in render pass over it.
    texts_.emplace_back(t, &b);
  }
  for (const FlagBinding& b : kVisible) {
    const Target t = find(root, b.name);
    // Only non-null widgets get in, so render can use them without a check.
    if (t.widget != nullptr) visible_.emplace_back(t.widget, &b);
  }
  for (const FlagBinding& b : kEnabled) {
    // Kept even if the name was not found, as setEnabled copes with two null pointers. mnuRead is
    // in both tables, so it follows the model and also goes off while busy.
    enabled_.push_back({find(root, b.name), b.on, Contains(kBusyOffCommands, b.name)});
  }
  // Commands without a model flag, such as mnuLoad, get a null accessor and are enabled whenever
  // nothing runs. Those already in kEnabled are skipped: with two entries for one target, the
  // later one would overrule the model's flag.
  for (const char* name : kBusyOffCommands) {
    const bool listed =
        std::any_of(std::begin(kEnabled), std::end(kEnabled),
                    [&](const FlagBinding& b) { return std::string_view(b.name) == name; });
    if (!listed) enabled_.push_back({find(root, name), nullptr, true});
  }
  // Adds the form's own busy-off marks. A widget that already has an entry only gets its busyOff
  // set, so its model flag still counts; another control gets a new entry that depends on busy
  // alone.
  for (const ControlSpec& c : FormControls()) {
    if (!(c.flags & BusyOff)) continue;
    auto same = [&](const Enabled& e) {
      return e.target.widget != nullptr && e.target.widget->objectName() == QLatin1String(c.name);
    };
    if (auto it = std::find_if(enabled_.begin(), enabled_.end(), same); it != enabled_.end()) {
      it->busyOff = true;
    } else {
      enabled_.push_back({find(root, c.name), nullptr, true});
    }
  }
}

void ModelView::applyEnabled(const WindowModel& model, bool busy) {
  for (const Enabled& e : enabled_) {
    // Busy can only take away: a false model flag keeps the control off in either case, and a true
    // one gives way only if busy and busyOff are both set.
    e.target.setEnabled((e.on == nullptr || e.on(model)) && !(busy && e.busyOff));
  }
}

// Can be called as often as the model changes, since texts and enabled states are written only
// where they differ from what the control has.
void ModelView::render(const WindowModel& model, bool busy) {
  for (const auto& [target, binding] : texts_) {
    const QString text = QString::fromStdString(binding->text(model));
    if (auto* edit = qobject_cast<QLineEdit*>(target.widget)) {
      if (edit->text() != text) edit->setText(text);  // a field being typed in keeps its cursor
    } else if (auto* label = qobject_cast<QLabel*>(target.widget)) {
      if (label->text() != text) label->setText(text);
    }
  }
  for (const auto& [widget, binding] : visible_) widget->setVisible(binding->on(model));
  applyEnabled(model, busy);
}

}  // namespace vantorelle::ui
