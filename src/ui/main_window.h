#pragma once

#include <QMainWindow>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/chip_session.h"
#include "core/programmer.h"
#include "platform/serial_ports.h"
#include "settings/settings_file.h"
#include "ui/application.h"
#include "ui/file_dialogs.h"
#include "ui/model_view.h"
#include "ui/production_view.h"
#include "ui/window_presenter.h"
#include "ui/window_settings.h"

class QAction;
class QTemporaryDir;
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
  // settings null: no stored settings (tests). A line without names opens COM1..COM4 as
  // written until the Configs tab points them elsewhere.
  TfrmEprom(core::Clock& clock, link::PortLine line,
            std::unique_ptr<settings::SettingsPlace> settings, QWidget* parent = nullptr);
  // The settings kept in the REGEDIT4 file settingsPath; none when it is empty.
  TfrmEprom(core::Clock& clock, link::PortLine line, std::string settingsPath,
            QWidget* parent = nullptr);
  ~TfrmEprom() override;

  core::Programmer& programmer() { return session_->programmer(); }
  // What the window shows, by control name.
  WindowModel& model() { return presenter_->model; }
  link::ProgrammerLink& link() { return session_->link; }
  commands::ChipCommands& commands() { return session_->chip; }
  commands::ImageFiles& imageFiles() { return session_->files; }
  TMenuAbout* about() { return about_; }
  // The settings error met at start-up, shown in an error box when the window is shown.
  const std::optional<std::string>& startupError() const { return startupError_; }

  // The dialogs, replaceable by tests: the chosen path (nothing on cancel); for Save As also
  // the chosen filter entry 1..5.
  std::function<std::optional<std::string>()> chooseOpenFile;
  std::function<std::optional<std::pair<std::string, int>>()> chooseSaveFile;
  // Shows an error box; replaceable by tests.
  std::function<void(const QString&)> showError;
  // Asks whether to cancel the running operation when the window is closed meanwhile; true to
  // cancel and close. Replaceable by tests.
  std::function<bool()> confirmCancelOnClose;
  // Ends the program (the application's event loop); replaceable by tests.
  std::function<void()> quit;

  // Opens the production view over a run whose job is checked and whose station is open: it
  // replaces the editing tabs and the menus until the window closes (window_production.cpp).
  void openProduction(std::unique_ptr<ProductionRun> run);
  // Checks the job for the station and opens the production view over the system's ports; why
  // not, when it cannot. remember: the station's ports, name, database and trusted key go into
  // the settings, for File > Production.
  std::optional<core::Failure> openStation(const StationArguments& station, bool remember);
  // File > Production: the job chosen (nothing on cancel); replaceable by tests.
  std::function<std::optional<std::string>()> chooseJobFile;
  ProductionView* production() { return production_; }

  // A flag that a signal handler sets (SIGTERM, SIGINT, SIGHUP): the window then cancels a
  // running operation through the Cancel path, lets its closing sequence go out, saves the
  // settings as Exit does and ends the program.
  void watchStopFlag(const std::atomic<int>* flag);

  // Host
  void pumpEvents() override;
  void playSound(core::MessageKind kind) override;
  void repaintNow() override;
  void layoutViews() override;
  void repaintViews() override;

  // Loads an image as Load does with the file chosen (the file named on the command line).
  void loadAtStart(const std::string& path);

  // Handlers that live in the window.
  void mnuLoadClick();
  void mnuSaveClick();
  void mnuExitClick();
  void Device1Click();
  void About1Click();
  void cbFbit0Click(int tag, bool ticked);

  // Renders the window model into the widgets.
  void render();
  // Names of the rendering tables and the handler table that name no control (empty when the
  // form and the tables agree).
  QStringList unboundNames() const;
  int gridRowCount(bool hexGrid) const;
  std::uint64_t pumps() const { return pumps_; }
  // A pump that does nothing, for measuring what the real one costs.
  bool pumpDisabled = false;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // The stored size is the outer one where the platform places the frame with the window
  // (Windows): at the first showing the inside is made smaller by the frame.
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // A file dropped on the window loads as Load would load it.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // Enter and Escape as the form's panels and the progress display take them: Escape cancels a
  // running operation (as Alt+C does), Enter or Escape closes the Electronic ID and "Read Lock
  // bit chip" panels, and Enter on a focused button clicks it. True when the key was used.
  bool HandleFormKey(QObject* watched, const QKeyEvent* key);
  // Tab into the lock options lands on the checked one, Tab out of them leaves the group.
  bool HandleLockOptionFocus(QObject* watched, QEvent* event);
  void BuildMenus();
  void BuildDeviceMenu();
  void BuildGrids();
  // Wires every control of the form to its handler (window_handlers.cpp).
  void ConnectHandlers();
  void PlaceRegions();
  void SaveSettingsNow();
  // The Configs tab's Com Port devices (port_devices.cpp): built once, filled with the
  // system's ports (again by Refresh); a device chosen there is used at once and stored.
  void BuildPortDevices();
  void FillPortDevices();
  void PointPort(int number, const std::string& path);
  // At start: a chosen port that does not exist while one USB adapter does, on the status line.
  void ShowAdapterHint();
  link::PortMap ownNames_;  // for a line given without names
  link::PortMap* names_ = &ownNames_;
  std::array<std::string, 4> pointedPorts_;
  std::vector<platform::SerialPortInfo> systemPorts_;  // as the Configs tab last listed them
  // The status line's tip: the system's reason for a port that would not open, or what a
  // board's failure means and what to do.
  QString StatusAdvice() const;
  // The window's frame around its inside where the platform knows it when the window is
  // created; none where a window manager adds it later (X11, Wayland).
  QSize FrameAround() const;
  bool sizedOuter_ = false;
  // The enabled state of the tool bar and of the menu entries a running operation disables.
  void ApplyBusyState();
  // True for a key that one of the window's menu entries has as its shortcut.
  bool IsWindowShortcut(const QKeyEvent* key) const;
  // The one gate of every control but Cancel: while a chip operation runs, the handler is
  // refused and the controls show the model again (a click on a radio button is undone);
  // otherwise the handler runs and the model is rendered.
  void Run(const std::function<void()>& handler);
  // Acts on a stop signal: cancels a running operation, or ends the program when none runs.
  void CheckStop();
  // What waits for the running operation's end: closing the window, or ending the program.
  void FinishPendingEnd();
  // The control of that name; a name that names none is kept for unboundNames().
  QWidget* findControl(const char* name);
  // The control of that name as a T; one of another type is kept for unboundNames() too, with
  // its type, so that the wiring never skips it in silence.
  template <typename T>
  T* control(const char* name) {
    QWidget* w = findControl(name);
    T* typed = dynamic_cast<T*>(w);
    if (w != nullptr && typed == nullptr) {
      unboundHandlers_ << QString::fromLatin1(name) + " (a " +
                              QString::fromLatin1(w->metaObject()->className()) + ")";
    }
    return typed;
  }

  std::unique_ptr<WindowPresenter> presenter_;
  std::unique_ptr<commands::ChipSession> session_;
  ProductionView* production_ = nullptr;
  std::unique_ptr<QTemporaryDir> imageCopies_;  // the checked job image's copy
  std::optional<StationArguments> rememberedStation_;
  void mnuProductionClick();
  std::unique_ptr<settings::SettingsPlace> settingsPlace_;
  std::optional<std::string> startupError_;
  std::optional<settings::SettingsStore> settingsAtStart_;
  bool moveShown_ =
      false;  // the Move panel as render last showed it  // set when the start-up stopped early
  bool savedOnExit_ = false;
  const std::atomic<int>* stopFlag_ = nullptr;
  bool closeAfterOperation_ = false;
  bool quitAfterOperation_ = false;
  std::uint64_t pumps_ = 0;
  bool appliedBusy_ = false;
  bool appliedToolBar_ = true;
  FileDialogs dialogs_;
  std::unique_ptr<ModelView> view_;
  QStringList unboundHandlers_;

  QWidget* client_ = nullptr;
  QWidget* pICON_ = nullptr;
  QLabel* statusBar_ = nullptr;
  QLabel* statusAdvice_ = nullptr;
  QLabel* deviceHint_ = nullptr;  // on the chip panel while no chip is chosen  // the status line's
                                  // second part: what a failure means
  QTabWidget* pages_ = nullptr;
  QMenu* mnuDevice_ = nullptr;
  QComboBox* cbPort_ = nullptr;
  QComboBox* cbCheckType_ = nullptr;
  QButtonGroup* lockGroup_ = nullptr;
  QFrame* pProcess_ = nullptr;
  QLabel* pProcessCap_ = nullptr;
  Gauge* gauge_ = nullptr;
  QWidget* btnCancel_ = nullptr;
  QWidget* pIDcode_ = nullptr;
  BufferGridModel* hexModel_ = nullptr;
  BufferGridModel* progModel_ = nullptr;
  QTableView* hexGrid_ = nullptr;
  QTableView* progGrid_ = nullptr;
  TMenuAbout* about_ = nullptr;
};

}  // namespace vantorelle::ui
