#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/programmer.h"
#include "core/settings_file.h"
#include "files/image_files.h"
#include "link/chip_commands.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QRadioButton;
class QTabWidget;
class QTableView;
class QToolButton;

namespace vantorelle::ui {

class BufferGridModel;
class Gauge;
class TMenuAbout;

// The main window frmEprom. It owns the programmer and renders its window model into the
// widgets; every control carries its name as objectName.
class TfrmEprom : public QMainWindow, public core::Host {
 public:
  // settingsPath empty: no stored settings (tests).
  TfrmEprom(core::Clock& clock, link::SerialPort& port, std::string settingsPath,
            QWidget* parent = nullptr);
  ~TfrmEprom() override;

  core::Programmer& programmer() { return *programmer_; }
  link::ChipCommands& commands() { return *commands_; }
  files::ImageFiles& imageFiles() { return *files_; }
  TMenuAbout* about() { return about_; }
  // The settings error met at start-up, shown in an error box when the window is shown.
  const std::optional<std::string>& startupError() const { return startupError_; }

  // The dialogs, replaceable by tests: the chosen path (nothing on cancel); for Save As also
  // the chosen filter entry 1..5.
  std::function<std::optional<std::string>()> chooseOpenFile;
  std::function<std::optional<std::pair<std::string, int>>()> chooseSaveFile;
  // Shows an error box; replaceable by tests.
  std::function<void(const QString&)> showError;

  // Host
  void pumpEvents() override;
  void playSound(std::int32_t kind) override;
  void repaintNow() override;
  void layoutViews() override;
  void repaintViews() override;

  // Handlers that live in the window.
  void mnuLoadClick();
  void mnuSaveClick();
  void mnuExitClick();
  void Device1Click();
  void About1Click();
  void cbFbit0Click(int tag, bool ticked);

  // Renders the window model into the widgets.
  void render();
  int gridRowCount(bool hexGrid) const;
  std::uint64_t pumps() const { return pumps_; }
  // A pump that does nothing, for measuring what the real one costs.
  bool pumpDisabled = false;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenus();
  void BuildToolBar(QWidget* client);
  void BuildPages(QWidget* client);
  void BuildPanels(QWidget* client);
  void PlaceRegions();
  void SaveSettingsNow();
  // The enabled state of the tool bar and of the menu entries a running operation disables.
  void ApplyBusyState();
  // True for a key that one of the window's menu entries has as its shortcut.
  bool IsWindowShortcut(const QKeyEvent* key) const;
  // Runs a handler, then renders the model.
  void Run(const std::function<void()>& handler);

  std::unique_ptr<core::Programmer> programmer_;
  std::unique_ptr<link::ProgrammerLink> link_;
  std::unique_ptr<link::ChipCommands> commands_;
  std::unique_ptr<files::ImageFiles> files_;
  std::unique_ptr<core::SettingsFile> settingsFile_;
  std::optional<std::string> startupError_;
  bool savedOnExit_ = false;
  std::uint64_t pumps_ = 0;
  bool appliedBusy_ = false;
  bool appliedToolBar_ = true;

  QWidget* client_ = nullptr;
  QFrame* pICON_ = nullptr;
  QLabel* statusBar_ = nullptr;
  QTabWidget* pages_ = nullptr;
  QMenu* mnuDevice_ = nullptr;
  QComboBox* cbPort_ = nullptr;
  QComboBox* cbCheckType_ = nullptr;
  QButtonGroup* lockGroup_ = nullptr;
  QFrame* pProcess_ = nullptr;
  QLabel* pProcessCap_ = nullptr;
  Gauge* gauge_ = nullptr;
  BufferGridModel* hexModel_ = nullptr;
  BufferGridModel* progModel_ = nullptr;
  QTableView* hexGrid_ = nullptr;
  QTableView* progGrid_ = nullptr;
  TMenuAbout* about_ = nullptr;
};

}  // namespace vantorelle::ui
