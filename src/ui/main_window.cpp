#include "ui/main_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>

#include "core/format.h"
#include "core/text.h"
#include "platform/file_owner.h"
#include "platform/file_sync.h"
#include "ui/about_box.h"
#include "ui/buffer_grid.h"
#include "ui/buffer_view.h"
#include "ui/form.h"
#include "ui/gauge.h"

namespace vantorelle::ui {
namespace {

QColor ToQColor(Rgb c) {
  return QColor(c.r, c.g, c.b);
}

}  // namespace

TfrmEprom::TfrmEprom(core::Clock& clock, link::PortLine line, std::string settingsPath,
                     QWidget* parent)
    : TfrmEprom(
          clock, line,
          settingsPath.empty() ? nullptr : std::make_unique<settings::SettingsFile>(settingsPath),
          parent) {}

TfrmEprom::TfrmEprom(core::Clock& clock, link::PortLine line,
                     std::unique_ptr<settings::SettingsPlace> settings, QWidget* parent)
    : QMainWindow(parent), settingsPlace_(std::move(settings)) {
  setObjectName("frmEprom");
  setAcceptDrops(true);
  // The form's own size: smaller, its controls would be clipped.
  setMinimumSize(590, 480);
  presenter_ = std::make_unique<WindowPresenter>(*this);
  // One chip session, as the command line builds for each board; the presenter is its host and
  // passes the event pump and the stop on to the window.
  if (line.names != nullptr) names_ = line.names;
  session_ = std::make_unique<commands::ChipSession>(*presenter_, clock,
                                                     link::PortLine{line.port, names_, line.notes});
  presenter_->Attach(session_->programmer());
  session_->files.ownerCopier = platform::CopyOwner;
  session_->files.durability = platform::DurableWrites();

  chooseOpenFile = [this] { return dialogs_.chooseOpenFile(this, presenter_->model.openFolder); };
  chooseJobFile = [this]() -> std::optional<std::string> {
    const QString file = QFileDialog::getOpenFileName(this, "Production: open a job", QString(),
                                                      "Jobs (*.json);;All files (*)");
    if (file.isEmpty()) return std::nullopt;
    return file.toStdString();
  };
  chooseSaveFile = [this] {
    return dialogs_.chooseSaveFile(this, presenter_->model.saveFolder,
                                   presenter_->model.saveFileName);
  };
  showError = [this](const QString& text) { QMessageBox::critical(this, "Error", text); };
  confirmCancelOnClose = [this] {
    return QMessageBox::question(this, "Vantorelle",
                                 "A chip operation is running. Cancel it and close the window?") ==
           QMessageBox::Yes;
  };
  quit = [] { QCoreApplication::quit(); };

  QFont windowFont = font();
  windowFont.setPixelSize(WindowFontPixels);
  setFont(windowFont);
  client_ = new QWidget(this);
  client_->setObjectName("client");
  setCentralWidget(client_);
  BuildMenus();
  if (const auto orphan = BuildForm(client_)) unboundHandlers_ << QString::fromLatin1(*orphan);
  pICON_ = control<QWidget>("pICON");
  statusBar_ = control<QLabel>("StatusBar");
  // After the status text, in the same line: where a user reads it without hovering.
  statusAdvice_ = new QLabel(statusBar_);
  statusAdvice_->setObjectName("StatusAdvice");
  QFont adviceFont = statusBar_->font();
  adviceFont.setBold(false);
  statusAdvice_->setFont(adviceFont);
  pages_ = control<QTabWidget>("PageControl1");
  cbPort_ = control<QComboBox>("cbPort");
  cbCheckType_ = control<QComboBox>("cbCheckType");
  // Which device each Com Port entry opens: on the entry, and chosen on the Configs tab.
  BuildPortDevices();
  pProcess_ = control<QFrame>("pProcess");
  pProcessCap_ = control<QLabel>("pProcessCap");
  gauge_ = control<Gauge>("gProcess");
  btnCancel_ = control<QWidget>("btnCancel");
  pIDcode_ = control<QWidget>("pIDcode");
  // The device panel opens the device menu at the pressed point.
  auto* edDevice = control<QLabel>("edDevice");
  edDevice->setFrameStyle(QFrame::Panel | QFrame::Raised);
  edDevice->setLineWidth(3);
  edDevice->setAlignment(Qt::AlignCenter);
  edDevice->setCursor(Qt::PointingHandCursor);
  edDevice->setToolTip("Choose the chip");
  edDevice->installEventFilter(this);
  // Until a chip is chosen the panel says what it is for, in grey; the chip's name replaces it.
  deviceHint_ = new QLabel("click to choose the chip", edDevice);
  deviceHint_->setObjectName("edDeviceHint");
  deviceHint_->setAlignment(Qt::AlignCenter);
  deviceHint_->setAttribute(Qt::WA_TransparentForMouseEvents);
  QPalette hintPalette = deviceHint_->palette();
  hintPalette.setColor(QPalette::WindowText, QColor(128, 128, 128));
  deviceHint_->setPalette(hintPalette);
  QFont hintFont = edDevice->font();
  hintFont.setItalic(true);
  deviceHint_->setFont(hintFont);
  deviceHint_->setGeometry(edDevice->contentsRect());
  control<QRadioButton>("rbAVRm1")->setChecked(true);
  BuildGrids();
  ConnectHandlers();
  view_ = std::make_unique<ModelView>(this);
  about_ = new TMenuAbout(this);
  // The window's shortcuts win over what a focused control would do with the key (Ctrl+C is
  // Compare/Verify and Ctrl+X Exit, not copy and cut), in every control that can take focus.
  for (QWidget* w : client_->findChildren<QWidget*>()) {
    if (w->focusPolicy() != Qt::NoFocus) w->installEventFilter(this);
  }

  settings::SettingsStore store;
  if (settingsPlace_) store = settingsPlace_->Load();
  startupError_ =
      FormCreate(session_->programmer(), *presenter_, settingsPlace_ ? &store : nullptr);
  if (startupError_) {
    // What the state holds now is what a save must not write over the stored values.
    settingsAtStart_.emplace();
    SaveSettings(session_->programmer(), presenter_->model, *settingsAtStart_);
  } else {
    ShowAdapterHint();
  }
  resize(presenter_->model.windowWidth, presenter_->model.windowHeight);
  // Resizable, with a minimise box and no maximise box; centred when first shown.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  render();
}

TfrmEprom::~TfrmEprom() {
  // The views read the programmer while they go: take them down before the programmer.
  delete client_;
  delete hexModel_;
  delete progModel_;
}

void TfrmEprom::Run(const std::function<void()>& handler) {
  if (!session_->programmer().state.operationRunning) handler();
  render();
  if (!session_->programmer().state.operationRunning) FinishPendingEnd();
}

QWidget* TfrmEprom::findControl(const char* name) {
  auto* w = client_->findChild<QWidget*>(QString::fromLatin1(name));
  if (w == nullptr) unboundHandlers_ << QString::fromLatin1(name);
  return w;
}

QStringList TfrmEprom::unboundNames() const {
  return unboundHandlers_ + view_->unboundNames();
}

void TfrmEprom::BuildGrids() {
  auto& p = session_->programmer();
  QWidget* tab4 = control<QWidget>("TabSheet4");
  progModel_ = new BufferGridModel(p, BufferGridModel::Kind::Prog, this);
  hexModel_ = new BufferGridModel(p, BufferGridModel::Kind::Hex, this);
  QList<int> progWidths{69};
  for (int i = 0; i < 8; ++i) progWidths << 33;
  progWidths << 114;
  QList<int> hexWidths{69};
  for (int i = 0; i < 16; ++i) hexWidths << 16;
  hexWidths << 114;
  progGrid_ = MakeBufferGrid(tab4, progModel_, "ProgGrid", progWidths);
  hexGrid_ = MakeBufferGrid(tab4, hexModel_, "HexGrid", hexWidths);
  progGrid_->hide();
  // The page gets its real size only when it is shown: the views follow it then.
  tab4->installEventFilter(this);
}

void TfrmEprom::PlaceRegions() {
  const int w = client_->width();
  const int h = client_->height();
  pICON_->setGeometry(0, 0, w, 31);
  statusBar_->setGeometry(0, h - 19, w, 19);
  pages_->setGeometry(0, 31, 497, std::max(0, h - 31 - 19));
  QWidget* tab = pages_->widget(1);
  const bool avr = IsAvrLayout(session_->programmer().state);
  if (avr) {
    progGrid_->setGeometry(0, 0, tab->width(), std::max(0, height() - 220));
    hexGrid_->setGeometry(0, std::max(0, height() - 220), tab->width(), 112);
  } else {
    hexGrid_->setGeometry(0, 0, tab->width(), std::max(0, tab->height()));
  }
}

void TfrmEprom::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  PlaceRegions();
}

bool TfrmEprom::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && watched == pages_->widget(1)) {
    PlaceRegions();
    return false;
  }
  if (event->type() == QEvent::ShortcutOverride &&
      IsWindowShortcut(static_cast<QKeyEvent*>(event))) {
    // Left unaccepted, the key goes to the window's shortcut (Ctrl+C is Compare/Verify, Ctrl+X
    // is Exit) instead of the field's copy or cut.
    return true;
  }
  if (event->type() == QEvent::KeyPress && HandleFormKey(watched, static_cast<QKeyEvent*>(event))) {
    return true;
  }
  if (HandleLockOptionFocus(watched, event)) return true;
  if (watched->objectName() == "edDevice" && event->type() == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton) {
      // Opens at the pressed point of the device panel.
      mnuDevice_->popup(static_cast<QWidget*>(watched)->mapToGlobal(mouse->position().toPoint()));
    }
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TfrmEprom::pumpEvents() {
  ++pumps_;
  if (pumpDisabled) return;
  CheckStop();
  // The tool bar and the menu entries show their disabled state as soon as an operation starts,
  // not only at its end: applied once per change, so the per-byte cost stays a comparison.
  if (appliedBusy_ != session_->programmer().state.operationRunning ||
      appliedToolBar_ != presenter_->model.pICONEnabled) {
    ApplyBusyState();
  }
  gauge_->setState(presenter_->model.progress.value, presenter_->model.progress.maxValue,
                   ToQColor(presenter_->model.progress.barColour),
                   ToQColor(presenter_->model.progress.backgroundColour));
  // Window input and paints run; the serial port's own notifier does not: the chip loop reads
  // the port itself, one byte at a time.
  QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
}

void TfrmEprom::playSound(core::MessageKind kind) {
  // The desktop's bell: one beep for the default sound, two for the warning.
  QApplication::beep();
  if (kind == core::MessageKind::Warning) QApplication::beep();
}

void TfrmEprom::repaintNow() {
  auto& m = presenter_->model;
  statusBar_->setText(QString::fromStdString(core::DisplayText(m.statusText)));
  QPalette pal = statusBar_->palette();
  pal.setColor(QPalette::WindowText, ToQColor(m.statusColour));
  statusBar_->setPalette(pal);
  deviceHint_->setVisible(core::Trim(m.edDevice).empty());
  // A port that would not open (which device and why), or a board that failed: what it means
  // and what to do, on the status line after its text, and whole on its tip.
  const QString advice = StatusAdvice();
  statusBar_->setToolTip(advice);
  const int left = statusBar_->fontMetrics().horizontalAdvance(statusBar_->text()) + 16;
  const int room = std::max(0, statusBar_->width() - left - 4);
  statusAdvice_->setGeometry(left, 0, room, statusBar_->height());
  statusAdvice_->setText(statusAdvice_->fontMetrics().elidedText(advice, Qt::ElideRight, room));
  statusAdvice_->setVisible(!advice.isEmpty());
  pProcess_->setVisible(m.progress.panelVisible);
  pProcessCap_->setText(QString::fromStdString(m.progress.caption));
  gauge_->setVisible(m.progress.gaugeVisible);
  gauge_->setState(m.progress.value, m.progress.maxValue, ToQColor(m.progress.barColour),
                   ToQColor(m.progress.backgroundColour));
  btnCancel_->setVisible(m.progress.cancelVisible);
  pIDcode_->setVisible(m.idPanel.visible);
  statusBar_->repaint();
  if (pProcess_->isVisible()) pProcess_->repaint();
}

void TfrmEprom::layoutViews() {
  hexModel_->relayout();
  progModel_->relayout();
  const bool avr = IsAvrLayout(session_->programmer().state);
  hexGrid_->hide();
  progGrid_->hide();
  PlaceRegions();
  progGrid_->setVisible(avr);
  hexGrid_->show();
  hexGrid_->clearSelection();
  progGrid_->clearSelection();
  hexGrid_->setCurrentIndex({});
  progGrid_->setCurrentIndex({});
}

void TfrmEprom::repaintViews() {
  hexModel_->repaint();
  progModel_->repaint();
}

int TfrmEprom::gridRowCount(bool hexGrid) const {
  return (hexGrid ? hexModel_ : progModel_)->rowCount() + 1;
}

void TfrmEprom::ApplyBusyState() {
  appliedBusy_ = session_->programmer().state.operationRunning;
  appliedToolBar_ = presenter_->model.pICONEnabled;
  view_->applyEnabled(presenter_->model, appliedBusy_);
}

bool TfrmEprom::IsWindowShortcut(const QKeyEvent* key) const {
  const QKeySequence pressed(key->keyCombination());
  const auto actions = findChildren<QAction*>();
  return std::any_of(actions.begin(), actions.end(), [&](const QAction* a) {
    return !a->shortcut().isEmpty() && a->shortcut().matches(pressed) == QKeySequence::ExactMatch;
  });
}

void TfrmEprom::render() {
  auto& m = presenter_->model;
  // An empty caption shows as an empty title, not as the application's name that the toolkit
  // puts in place of an empty one.
  setWindowTitle(m.caption.empty() ? QStringLiteral(" ") : QString::fromStdString(m.caption));
  repaintNow();
  appliedBusy_ = session_->programmer().state.operationRunning;
  appliedToolBar_ = m.pICONEnabled;
  view_->render(m, appliedBusy_);
  if (auto* rb = lockGroup_->button(m.lockRadioChecked)) rb->setChecked(true);
  cbPort_->setCurrentIndex(m.cbPortIndex);
  cbCheckType_->setCurrentIndex(m.cbCheckTypeIndex);
  if (m.move.visible && !moveShown_) {
    // The Move panel opens with the cursor in its first field, its text selected.
    if (auto* first = control<QLineEdit>("edAdrs_A")) {
      first->setFocus(Qt::OtherFocusReason);
      first->selectAll();
    }
  }
  moveShown_ = m.move.visible;
}

void TfrmEprom::mnuLoadClick() {
  session_->files.Load(chooseOpenFile());
}

void TfrmEprom::loadAtStart(const std::string& path) {
  Run([this, path] { session_->files.Load(path); });
}

void TfrmEprom::mnuSaveClick() {
  const auto chosen = chooseSaveFile();
  session_->files.Save(chosen ? std::optional(chosen->first) : std::nullopt,
                       chosen ? chosen->second : 1);
}

void TfrmEprom::Device1Click() {
  mnuDevice_->popup(client_->mapToGlobal(QPoint(32, 0)));
}

void TfrmEprom::About1Click() {
  about_->exec();
}

void TfrmEprom::cbFbit0Click(int tag, bool ticked) {
  auto& p = session_->programmer();
  if (tag >= 0 && tag <= 5) {
    const auto bit = static_cast<std::uint8_t>(1u << tag);
    p.state.avrFuseByte = ticked ? (p.state.avrFuseByte | bit) : (p.state.avrFuseByte & ~bit);
  }
  presenter_->model.edEPRFuse = core::Format(" 0x%02X", p.state.avrFuseByte);
}

}  // namespace vantorelle::ui
