// The window's menus: the main menu's entries with their shortcuts, and the device menu that
// the chip panel opens.
#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "core/device_catalogue.h"
#include "ui/device_menu.h"
#include "ui/main_window.h"

namespace vantorelle::ui {

// Fills the window's menu bar, then has BuildDeviceMenu make the separate chip menu. The handlers
// run long after this method has returned. They hold references to the session's programmer and
// chip and to the presenter, so those objects must stay in place for as long as the actions can
// fire.
void TfrmEprom::BuildMenus() {
  auto& p = session_->programmer();
  QMenuBar* bar = menuBar();
  bar->setObjectName("MainMenu1");
  // Adds one entry. The object name is separate from the caption, so a caption can be reworded
  // without changing the name that a lookup uses. An empty key sequence leaves the entry without a
  // shortcut.
  auto add = [&](QMenu* menu, const char* name, const QString& caption, const QKeySequence& key,
                 std::function<void()> handler) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    if (!key.isEmpty()) {
      a->setShortcut(key);
      // Qt's default is a shortcut that works only in the active window; this one works whichever
      // of the application's windows is active.
      a->setShortcutContext(Qt::ApplicationShortcut);
    }
    // The handler is captured by value because the parameter is gone once add returns. A null
    // handler connects nothing, which lets Exit make its own connection below.
    if (handler) connect(a, &QAction::triggered, this, [this, handler] { Run(handler); });
    return a;
  };
  QMenu* file = bar->addMenu("&File");
  file->setObjectName("mnuFile");
  add(file, "mnuLoad", "&Load", QKeySequence("Ctrl+L"), [this] { mnuLoadClick(); });
  add(file, "mnuSave", "&Save As..", QKeySequence("Ctrl+S"), [this] { mnuSaveClick(); });
  add(file, "mnuProduction", "&Production...", {}, [this] { mnuProductionClick(); });
  file->addSeparator()->setObjectName("N1");
  // Exit is taken during an operation too: it asks then, as the close button does.
  QAction* exit = add(file, "mnuExit", "E&xit", QKeySequence("Ctrl+X"), nullptr);
  // Connected without Run, so the handler calls render itself after mnuExitClick has returned.
  connect(exit, &QAction::triggered, this, [this] {
    mnuExitClick();
    render();
  });
  bar->addAction("&Edit")->setObjectName("Edit2");  // a title with no entries
  // An action placed directly in the bar, not a menu: a click on the title triggers Device1Click
  // at once and nothing drops down.
  QAction* device = bar->addAction("&Device");
  device->setObjectName("Device1");
  connect(device, &QAction::triggered, this, [this] { Run([this] { Device1Click(); }); });

  QMenu* action = bar->addMenu("&Action");
  action->setObjectName("mnuAction");
  // c is a reference, so capturing it by reference binds the handlers to the session's chip, not
  // to this local name.
  auto& c = session_->chip;
  add(action, "mnuRead", "&Read", QKeySequence("Ctrl+R"), [&c] { c.Read(); });
  add(action, "mnuProgram", "&Program/Test RAM", QKeySequence("Ctrl+P"), [&c] { c.Program(); });
  add(action, "mnuVerify", "&Compare/Verify", QKeySequence("Ctrl+C"), [&c] { c.Verify(); });
  add(action, "mnuBlank", "&Blank Check", QKeySequence("Ctrl+B"), [&c] { c.CheckBlank(); });
  add(action, "mnuErase", "&Erase 89/90", QKeySequence("Ctrl+E"), [&c] { c.Erase(); });
  add(action, "mnuGetID", "&Get ID 89/90", QKeySequence("Ctrl+I"), [&c] { c.ReadId(); });
  QMenu* clear = action->addMenu("Clear Buffer");
  clear->setObjectName("mnuClear");
  add(clear, "OxFF1", "OxFF", {}, [&p] { p.ClearBuffer(0xFF); });
  add(clear, "N0x001", "0x00", {}, [&p] { p.ClearBuffer(0x00); });
  add(action, "InvertDATA1", "Invert DATA", {}, [&p] { p.InvertData(); });
  add(action, "Swapbyte1", "Swap BYTE", {}, [&p] { p.SwapBytePairs(); });
  auto& w = *presenter_;
  add(action, "MoveAtoBaddress1", "Move  A to B address", {}, [&w] { w.OpenMovePanel(); });
  QMenu* help = bar->addMenu("&Help");
  help->setObjectName("mnuHelp");
  add(help, "mnuTest", "&Test Hardware", {}, [&c] { c.TestAdapter(); });
  help->addSeparator()->setObjectName("N3");
  add(help, "About1", "&About", {}, [this] { About1Click(); });

  BuildDeviceMenu();
}

// The device menu that the chip panel opens: the chips by family, the AVR group disabled.
void TfrmEprom::BuildDeviceMenu() {
  // The window is the parent and deletes the menu with itself; mnuDevice_ only points to it.
  mnuDevice_ = new QMenu(this);
  mnuDevice_->setObjectName("mnuDevice");
  QMenu* group = mnuDevice_->addMenu("Vantorelle");
  for (const DeviceMenuEntry& entry : VantorelleMenu()) {
    const QString name = QString::fromLatin1(entry.objectName.data(), int(entry.objectName.size()));
    // An entry that names no chip stands for a separator, and still gets its object name.
    if (entry.chip.empty()) {
      group->addSeparator()->setObjectName(name);
      continue;
    }
    // Each chip that VantorelleMenu names must have a row in the catalogue, as the lookup's result
    // is used directly. The row is copied, and the handler below keeps its own copy.
    const core::ChipRow chip = *core::FindChip(entry.chip);
    QAction* a =
        group->addAction(QString::fromLatin1(chip.caption.data(), int(chip.caption.size())));
    a->setObjectName(name);
    a->setEnabled(chip.enabled);
    a->setData(chip.tag);
    connect(a, &QAction::triggered, this,
            [this, chip] { Run([this, chip] { session_->programmer().ChooseChip(chip); }); });
  }
  QMenu* avr = mnuDevice_->addMenu("AVR");
  avr->setObjectName("AVR2");
  // Disabling the submenu puts all its entries out of reach; they get names and tags but no
  // handler.
  avr->setEnabled(false);
  for (const AvrMenuEntry& entry : AvrMenu()) {
    QAction* a =
        avr->addAction(QString::fromLatin1(entry.caption.data(), int(entry.caption.size())));
    a->setObjectName(QString::fromLatin1(entry.objectName.data(), int(entry.objectName.size())));
    a->setData(entry.tag);
  }
}

}  // namespace vantorelle::ui
