#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>

#include "core/buffer_view.h"
#include "core/format.h"
#include "core/lifecycle.h"
#include "platform/file_owner.h"
#include "ui/about_box.h"
#include "ui/buffer_grid.h"
#include "ui/gauge.h"
#include "ui/icons.h"

namespace vantorelle::ui {
namespace {

// The file dialogs open at this size, at which their name, size and date columns are whole.
constexpr QSize kFileDialogSize(760, 460);

// A file dialog at a size where its columns are whole, each as wide as what it shows.
void SizeFileDialog(QFileDialog& dialog) {
  dialog.resize(kFileDialogSize);
  if (auto* list = dialog.findChild<QTreeView*>("treeView")) {
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list->header()->setStretchLastSection(false);
  }
}

QColor ToQColor(core::Rgb c) {
  return QColor(c.r, c.g, c.b);
}

QFont PixelFont(int pixels, bool bold = false) {
  QFont f;
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

template <typename T>
T* Make(QWidget* parent, const char* name, QRect geometry) {
  auto* w = new T(parent);
  w->setObjectName(name);
  w->setGeometry(geometry);
  return w;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QPoint at) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  l->move(at);
  l->adjustSize();
  return l;
}

QLineEdit* MakeField(QWidget* parent, const char* name, QRect geometry, const QString& text,
                     bool silver = true) {
  auto* e = Make<QLineEdit>(parent, name, geometry);
  e->setText(text);
  e->setReadOnly(true);
  e->setFocusPolicy(Qt::NoFocus);
  if (silver) e->setStyleSheet("background: silver;");
  return e;
}

// A radio button or label whose text does not fit its width gets a smaller font, down to 8 pixels.
void ShrinkToFit(QWidget* w) {
  QFont f = w->font();
  for (int px = f.pixelSize(); px > 8 && w->sizeHint().width() > w->width(); --px) {
    f.setPixelSize(px - 1);
    w->setFont(f);
  }
}

// A narrow read-only field that must show its widest text whole: no inner margins, and a
// font a pixel or two smaller where the window's font does not fit.
void FitNarrowField(QLineEdit* e, const QString& widest) {
  e->setTextMargins(0, 0, 0, 0);
  e->setStyleSheet(e->styleSheet() + " padding: 0px 1px;");
  QFont f = e->font();
  const int room = e->width() - 2 * 2 - 2 - 1;  // the frame, the padding, a pixel to spare
  for (int px = f.pixelSize(); px > 8 && QFontMetrics(f).horizontalAdvance(widest) > room; --px)
    f.setPixelSize(px - 1);
  e->setFont(f);
}

// A pop-up panel with its blue title strip.
QFrame* MakePanel(QWidget* parent, const char* name, const char* titleName, const QString& title,
                  QRect geometry, int titleWidth, QLabel** titleOut = nullptr) {
  auto* panel = Make<QFrame>(parent, name, geometry);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setLineWidth(2);
  panel->setAutoFillBackground(true);
  auto* strip = Make<QLabel>(panel, titleName, QRect(4, 3, titleWidth, 17));
  strip->setText(title);
  strip->setAlignment(Qt::AlignCenter);
  strip->setFont(PixelFont(12, true));
  strip->setStyleSheet("background: blue; color: white; border: 1px inset gray;");
  panel->hide();
  if (titleOut != nullptr) *titleOut = strip;
  return panel;
}

}  // namespace

TfrmEprom::TfrmEprom(core::Clock& clock, link::SerialPort& port, std::string settingsPath,
                     QWidget* parent)
    : QMainWindow(parent) {
  setObjectName("frmEprom");
  programmer_ = std::make_unique<core::Programmer>(*this, clock);
  programmer_->ownerCopier = platform::CopyOwner;
  link_ = std::make_unique<link::ProgrammerLink>(*programmer_, port);
  commands_ = std::make_unique<link::ChipCommands>(*programmer_, *link_);
  files_ = std::make_unique<files::ImageFiles>(*programmer_);
  if (!settingsPath.empty()) settingsFile_ = std::make_unique<core::SettingsFile>(settingsPath);

  chooseOpenFile = [this]() -> std::optional<std::string> {
    QFileDialog dialog(this, "Select Eprom file to Load",
                       QString::fromStdString(programmer_->model.openFolder));
    dialog.setObjectName("FileOpen");
    dialog.setFileMode(QFileDialog::ExistingFile);
    const QStringList filters{
        "Binary  (*.BIN)",          "Intel Hex  (*.HEX)",
        "Motorola S Record (*.S)",  "All Eprom Files (*.BIN *.HEX *.S *.ROM *.EEP *.S19 *.S2 *.S3)",
        "ROM (binary) (*.ROM)",     "EEPROM (*.EEP)",
        "Motorola S 16bit (*.S19)", "Motorola S 24bit (*.S2)",
        "Motorola S 32bit (*.S3)",  "All Files (*.*)"};
    dialog.setNameFilters(filters);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    SizeFileDialog(dialog);
    static int lastFilter = 3;  // the dialog keeps its filter entry between uses
    dialog.selectNameFilter(filters[lastFilter]);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    lastFilter = static_cast<int>(filters.indexOf(dialog.selectedNameFilter()));
    return dialog.selectedFiles().first().toStdString();
  };
  chooseSaveFile = [this]() -> std::optional<std::pair<std::string, int>> {
    QFileDialog dialog(this, QString(), QString::fromStdString(programmer_->model.saveFolder));
    dialog.setObjectName("FileSave");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    SizeFileDialog(dialog);
    const QStringList filters{"Binary (*.bin)", "Intel Hex (*.hex)", "Motorola S (*.S)",
                              "Binary (*.rom)", "EEPROM (*.eep)"};
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters[0]);  // entry 1, every time
    if (!programmer_->model.saveFileName.empty()) {
      dialog.selectFile(QString::fromStdString(programmer_->model.saveFileName));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return std::make_pair(dialog.selectedFiles().first().toStdString(),
                          static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1);
  };
  showError = [this](const QString& text) { QMessageBox::critical(this, "Error", text); };

  QFont windowFont = font();
  windowFont.setPixelSize(11);  // the layout's places and sizes assume this text height
  setFont(windowFont);
  client_ = new QWidget(this);
  client_->setObjectName("client");
  setCentralWidget(client_);
  BuildMenus();
  BuildToolBar(client_);
  BuildPages(client_);
  BuildPanels(client_);
  about_ = new TMenuAbout(this);
  // The window's shortcuts win over what a focused control would do with the key (Ctrl+C is
  // Compare/Verify and Ctrl+X Exit, not copy and cut), in every control that can take focus.
  for (QWidget* w : client_->findChildren<QWidget*>()) {
    if (w->focusPolicy() != Qt::NoFocus) w->installEventFilter(this);
  }

  core::SettingsStore store;
  if (settingsFile_) store = settingsFile_->Load();
  startupError_ = core::FormCreate(*programmer_, settingsFile_ ? &store : nullptr);
  resize(programmer_->model.windowWidth, programmer_->model.windowHeight);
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
  handler();
  render();
}

void TfrmEprom::BuildMenus() {
  auto& p = *programmer_;
  QMenuBar* bar = menuBar();
  bar->setObjectName("MainMenu1");
  auto add = [&](QMenu* menu, const char* name, const QString& caption, const QKeySequence& key,
                 std::function<void()> handler) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    if (!key.isEmpty()) {
      a->setShortcut(key);
      a->setShortcutContext(Qt::ApplicationShortcut);
    }
    if (handler) connect(a, &QAction::triggered, this, [this, handler] { Run(handler); });
    return a;
  };
  QMenu* file = bar->addMenu("&File");
  file->setObjectName("mnuFile");
  add(file, "mnuLoad", "&Load", QKeySequence("Ctrl+L"), [this] { mnuLoadClick(); });
  add(file, "mnuSave", "&Save As..", QKeySequence("Ctrl+S"), [this] { mnuSaveClick(); });
  file->addSeparator()->setObjectName("N1");
  add(file, "mnuExit", "E&xit", QKeySequence("Ctrl+X"), [this] { mnuExitClick(); });
  bar->addAction("&Edit")->setObjectName("Edit2");  // a title with no entries
  QAction* device = bar->addAction("&Device");
  device->setObjectName("Device1");
  connect(device, &QAction::triggered, this, [this] { Device1Click(); });

  QMenu* action = bar->addMenu("&Action");
  action->setObjectName("mnuAction");
  auto& c = *commands_;
  add(action, "mnuRead", "&Read", QKeySequence("Ctrl+R"), [&c] { c.mnuReadClick(); });
  add(action, "mnuProgram", "&Program/Test RAM", QKeySequence("Ctrl+P"),
      [&c] { c.mnuProgramClick(); });
  add(action, "mnuVerify", "&Compare/Verify", QKeySequence("Ctrl+C"), [&c] { c.mnuVerifyClick(); });
  add(action, "mnuBlank", "&Blank Check", QKeySequence("Ctrl+B"), [&c] { c.mnuBlankClick(); });
  add(action, "mnuErase", "&Erase 89/90", QKeySequence("Ctrl+E"), [&c] { c.mnuEraseClick(); });
  add(action, "mnuGetID", "&Get ID 89/90", QKeySequence("Ctrl+I"), [&c] { c.GetID_Cick(); });
  QMenu* clear = action->addMenu("Clear Buffer");
  clear->setObjectName("mnuClear");
  add(clear, "OxFF1", "OxFF", {}, [&p] { p.Clear1Click(1); });
  add(clear, "N0x001", "0x00", {}, [&p] { p.Clear1Click(2); });
  add(action, "InvertDATA1", "Invert DATA", {}, [&p] { p.InvertDATA1Click(); });
  add(action, "Swapbyte1", "Swap BYTE", {}, [&p] { p.Swapbyte1Click(); });
  add(action, "MoveAtoBaddress1", "Move  A to B address", {}, [&p] { p.MoveAtoBaddress1Click(); });
  QMenu* help = bar->addMenu("&Help");
  help->setObjectName("mnuHelp");
  add(help, "mnuTest", "&Test Hardware", {}, [&c] { c.mnuTestClick(); });
  help->addSeparator()->setObjectName("N3");
  add(help, "About1", "&About", {}, [this] { About1Click(); });

  mnuDevice_ = new QMenu(this);
  mnuDevice_->setObjectName("mnuDevice");
  QMenu* group = mnuDevice_->addMenu("Vantorelle");
  for (const auto& entry : core::VantorelleMenu()) {
    if (entry.separator) {
      group->addSeparator()->setObjectName(
          QString::fromLatin1(entry.objectName.data(), int(entry.objectName.size())));
      continue;
    }
    QAction* a =
        group->addAction(QString::fromLatin1(entry.caption.data(), int(entry.caption.size())));
    a->setObjectName(QString::fromLatin1(entry.objectName.data(), int(entry.objectName.size())));
    a->setEnabled(entry.enabled);
    a->setData(entry.tag);
    connect(a, &QAction::triggered, this,
            [this, entry] { Run([this, entry] { programmer_->AT89C51_Click(entry); }); });
  }
  QMenu* avr = mnuDevice_->addMenu("AVR");
  avr->setObjectName("AVR2");
  avr->setEnabled(false);
  for (const auto& entry : core::AvrMenu()) {
    QAction* a =
        avr->addAction(QString::fromLatin1(entry.caption.data(), int(entry.caption.size())));
    a->setObjectName(QString::fromLatin1(entry.objectName.data(), int(entry.objectName.size())));
    a->setData(entry.tag);
  }
}

void TfrmEprom::BuildToolBar(QWidget* client) {
  pICON_ = Make<QFrame>(client, "pICON", QRect(0, 0, 590, 31));
  pICON_->setFrameStyle(QFrame::Panel | QFrame::Raised);
  auto& c = *commands_;
  auto& p = *programmer_;
  struct Button {
    const char* name;
    int left;
    int width;
    const char* hint;
    std::optional<Picture> picture;
    const char* caption;
    std::function<void()> handler;
  };
  const Button buttons[] = {
      {"SpeedButton1", 8, 25, "Open File", Picture::Open, "", [this] { mnuLoadClick(); }},
      {"SpeedButton2", 38, 25, "Save File", Picture::Save, "", [this] { mnuSaveClick(); }},
      {"sbClear", 80, 25, "Clear Buffer", Picture::Clear, "", [&p] { p.ClearBuf(1); }},
      {"sbRead", 105, 25, "Read Chip", Picture::Read, "", [&c] { c.mnuReadClick(); }},
      {"sbVerify", 130, 25, "Verify", Picture::Verify, "", [&c] { c.mnuVerifyClick(); }},
      {"sbBlank", 155, 25, "Blank Test", Picture::Blank, "", [&c] { c.mnuBlankClick(); }},
      {"sbGetID", 180, 25, "Electronic ID", Picture::Id, "", [&c] { c.GetID_Cick(); }},
      {"sbRdLB", 205, 25, "Read LockBit", std::nullopt, "LB", [&c] { c.sbRdLBClick(); }},
      {"SpeedButton3", 235, 49, "Swap DIP SW", std::nullopt, "A->B",
       [&p] { p.MoveAtoBaddress1Click(); }},
      {"sbProg", 332, 25, "Program Chip", Picture::Program, "", [&c] { c.mnuProgramClick(); }},
      {"sbErase", 388, 25, "Erase Chip", Picture::Erase, "", [&c] { c.mnuEraseClick(); }},
  };
  for (const Button& b : buttons) {
    auto* button = Make<QToolButton>(pICON_, b.name, QRect(b.left, 3, b.width, 25));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);  // flat speed buttons: never a focus frame or a Tab stop
    button->setToolTip(b.hint);
    if (b.picture) {
      button->setIcon(ToolIcon(*b.picture));
      button->setIconSize(QSize(20, 20));
    } else {
      button->setText(b.caption);
      button->setFont(PixelFont(12, std::string_view(b.name) == "SpeedButton3"));
    }
    const auto handler = b.handler;
    connect(button, &QToolButton::clicked, this, [this, handler] { Run(handler); });
  }
  statusBar_ = Make<QLabel>(client, "StatusBar", QRect(0, 461, 590, 19));
  statusBar_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  statusBar_->setFont(PixelFont(13, true));
  statusBar_->setTextFormat(Qt::PlainText);
}

void TfrmEprom::BuildPages(QWidget* client) {
  auto& p = *programmer_;
  auto& c = *commands_;
  pages_ = Make<QTabWidget>(client, "PageControl1", QRect(0, 31, 497, 400));
  pages_->setTabPosition(QTabWidget::South);
  auto* page1 = new QWidget;
  page1->setObjectName("page1");
  auto* tab4 = new QWidget;
  tab4->setObjectName("TabSheet4");
  auto* tab5 = new QWidget;
  tab5->setObjectName("TabSheet5");
  auto* tab2 = new QWidget;
  tab2->setObjectName("TabSheet2");
  pages_->addTab(page1, "Device");
  pages_->addTab(tab4, "Buffer");
  pages_->addTab(tab5, "temp");
  pages_->addTab(tab2, "Configs");

  // Device tab.
  auto* panel4 = Make<QFrame>(page1, "Panel4", QRect(0, 8, 285, 121));
  panel4->setFrameStyle(QFrame::Panel | QFrame::Raised);
  // This desktop's sans-serif runs wider than the layout's font: one pixel less keeps the
  // label clear of the size field.
  MakeLabel(panel4, "Label12", "Size & Checksum", {6, 36})->setFont(PixelFont(10));
  auto* edDevice = Make<QLabel>(panel4, "edDevice", QRect(97, 4, 154, 26));
  edDevice->setFrameStyle(QFrame::Panel | QFrame::Raised);
  edDevice->setLineWidth(3);
  edDevice->setFont(PixelFont(13, true));
  edDevice->setAlignment(Qt::AlignCenter);
  edDevice->setCursor(Qt::PointingHandCursor);
  edDevice->setToolTip("Choose the chip");
  edDevice->installEventFilter(this);
  FitNarrowField(MakeField(panel4, "edBuffer", QRect(97, 34, 72, 24), "0000"), " 0xFFFFFFFF");
  FitNarrowField(MakeField(panel4, "edChecksum", QRect(176, 34, 74, 24), "0000"), " 0xFFFFFFFF");
  MakeLabel(panel4, "Label1", "Shift & Pattern adr", {6, 62})->hide();
  MakeField(panel4, "edShiftAdr", QRect(97, 58, 72, 24), "A0 --> A12")->hide();
  MakeField(panel4, "edPatternAdr", QRect(176, 58, 74, 24), "0x002000")->hide();

  auto* group2 = Make<QGroupBox>(page1, "GroupBox2", QRect(2, 133, 279, 140));
  group2->setTitle("Programmer Settings");
  group2->setFont(PixelFont(12));
  MakeLabel(group2, "Label21", "Check Type", {8, 40})->setFont(PixelFont(11));
  cbCheckType_ = Make<QComboBox>(group2, "cbCheckType", QRect(72, 35, 113, 22));
  cbCheckType_->addItems({"16 Bit Addition", "32 Bit CRC", " "});
  cbCheckType_->setStyleSheet("color: blue;");
  cbCheckType_->setFont(PixelFont(11));  // "16 Bit Addition" fits the list's width
  connect(cbCheckType_, &QComboBox::activated, this,
          [this, &p](int index) { Run([&p, index] { p.cbCheckTypeChange(index); }); });
  MakeLabel(group2, "Label2", "Com Port", {8, 70})->setFont(PixelFont(11));
  cbPort_ = Make<QComboBox>(group2, "cbPort", QRect(72, 64, 113, 22));
  cbPort_->addItems({"Com1", "Com2", "Com3", "Com4", " "});
  cbPort_->setStyleSheet("color: blue;");
  connect(cbPort_, &QComboBox::activated, this, [this, &p](int index) {
    Run([&p, index] {
      if (!p.RefuseWhileBusy()) p.cbPortChange(index);
    });
  });
  auto* button1 = Make<QPushButton>(group2, "Button1", QRect(8, 96, 65, 25));
  button1->setText("Version");
  button1->hide();
  connect(button1, &QPushButton::clicked, this, [this, &c] { Run([&c] { c.Button1Click(); }); });
  MakeField(group2, "edVersion", QRect(64, 96, 105, 24), "", false)->hide();

  auto* mcs51 = Make<QGroupBox>(page1, "pMCS51Setting", QRect(288, 0, 193, 273));
  mcs51->setTitle("MCS-51 Lock Bit");
  lockGroup_ = new QButtonGroup(this);
  const char* radioNames[] = {"rbLock0", "rbLock1", "rbLock12", "rbLock123"};
  const char* radioCaptions[] = {"No Lock Bit", "Lock Bit 1          (MOVC)",
                                 "Lock Bit 1+2      (Verify)", "Lock Bit 1+2+3  (EXEc)"};
  for (int tag = 0; tag < 4; ++tag) {
    auto* rb = Make<QRadioButton>(mcs51, radioNames[tag], QRect(32, 32 + 16 * tag, 160, 17));
    rb->setText(radioCaptions[tag]);
    lockGroup_->addButton(rb, tag);
  }
  connect(lockGroup_, &QButtonGroup::idClicked, this,
          [this, &p](int tag) { Run([&p, tag] { p.rbLock0Click(tag); }); });
  auto* sbLockBit = Make<QToolButton>(mcs51, "sbLockBit", QRect(29, 108, 76, 26));
  sbLockBit->setToolTip("Lock Bit");
  sbLockBit->setIcon(ToolIcon(Picture::Lock));
  sbLockBit->setAutoRaise(true);
  connect(sbLockBit, &QToolButton::clicked, this,
          [this, &c] { Run([&c] { c.sbLockBitClick(); }); });

  auto* avr = Make<QGroupBox>(page1, "pAVRsetting", QRect(288, 0, 193, 273));
  avr->setTitle("AVR 8-bit RISC   Lock Bit/FuseBit");
  auto* mode = MakeLabel(avr, "Label86", "MODE", {8, 16});
  mode->setFont(PixelFont(12, true));
  mode->adjustSize();  // sized for the bold font it is drawn in
  auto* m1 = Make<QRadioButton>(avr, "rbAVRm1", QRect(16, 32, 169, 17));
  m1->setText("1. No program lock features");
  m1->setChecked(true);
  ShrinkToFit(m1);  // the button has room for its text; this desktop's font runs wider
  Make<QRadioButton>(avr, "rbAVRm2", QRect(16, 48, 305, 17))
      ->setText("2. Further programming of the  Flash/EEPROM is disabled ");
  Make<QRadioButton>(avr, "rbAVRm3", QRect(16, 64, 305, 17))
      ->setText("3. Same as mode 2, but verify is also disabled.");
  auto* sbAvrLock = Make<QToolButton>(avr, "sbAVRlockbit", QRect(21, 84, 100, 26));
  sbAvrLock->setToolTip("Lock Bit");
  sbAvrLock->setIcon(ToolIcon(Picture::Lock));
  sbAvrLock->setAutoRaise(true);  // sbAVRlockbitClick does nothing
  auto* bevel = Make<QFrame>(avr, "Bevel1", QRect(8, 112, 177, 16));
  bevel->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  const char* fuseNames[] = {"cbFbit0", "cbFbit1", "cbFbit2", "cbFbit3", "cbFbit4", "cbFbit5"};
  const char* fuseCaptions[] = {"CKSEL0", "CKSEL1", "CKSEL2 ", "BODEN", "BODLEVEL", "SPIEN"};
  for (int tag = 5; tag >= 0; --tag) {
    auto* box = Make<QCheckBox>(avr, fuseNames[tag], QRect(16, 136 + 16 * (5 - tag), 150, 17));
    box->setText(fuseCaptions[tag]);
    connect(box, &QCheckBox::clicked, this,
            [this, tag](bool ticked) { cbFbit0Click(tag, ticked); });
  }
  FitNarrowField(MakeField(avr, "edEPRFuse", QRect(16, 245, 33, 24), ""), " 0xFF");
  auto* fuse = Make<QPushButton>(avr, "bbAVRfuse", QRect(80, 240, 97, 25));
  fuse->setText("FuseBit");  // bbAVRfuseClick does nothing
  fuse->setFont(PixelFont(12, true));
  fuse->setStyleSheet("color: red;");

  // Buffer tab.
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

  // temp tab.
  auto* check = Make<QCheckBox>(tab5, "CheckBox1", QRect(80, 16, 120, 17));
  check->setText("by pass Y/N");
  check->setEnabled(false);
  MakeField(tab5, "edTemp", QRect(8, 48, 400, 24), "edTemp", false)->hide();
  // Configs tab: an empty panel.
  auto* panel3 = Make<QFrame>(tab2, "Panel3", QRect(0, 0, 489, 380));
  panel3->setFrameStyle(QFrame::Panel | QFrame::Raised);
}

void TfrmEprom::BuildPanels(QWidget* client) {
  auto& c = *commands_;
  auto& p = *programmer_;
  // Progress.
  pProcess_ = MakePanel(client, "pProcess", "pProcessCap", "Process", QRect(70, 160, 386, 121), 378,
                        &pProcessCap_);
  auto* pGu = Make<QFrame>(pProcess_, "pGu", QRect(6, 30, 373, 24));
  pGu->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  gauge_ = Make<Gauge>(pGu, "gProcess", QRect(2, 2, 368, 20));
  gauge_->hide();
  auto* cancel = Make<QPushButton>(pProcess_, "btnCancel", QRect(298, 72, 62, 25));
  cancel->setText("&Cancel");
  cancel->setFont(PixelFont(15, true));
  cancel->hide();
  connect(cancel, &QPushButton::clicked, this, [this] { programmer_->btnCancelClick(); });
  // The timing peaks of the programming loops; nothing on this board reports them.
  const char* peakLabels[][2] = {
      {"lbtwpp", "twp peak"}, {"Label3", "twc peak"}, {"lbLoopPeak", "loop peak"}};
  const char* peakPanels[] = {"pTwpp", "pTwcp", "pLoopp"};
  for (int i = 0; i < 3; ++i) {
    const int y = 62 + 18 * i;
    auto* label = Make<QLabel>(pProcess_, peakLabels[i][0], QRect(12, y, 60, 16));
    label->setText(peakLabels[i][1]);
    auto* value = Make<QLabel>(pProcess_, peakPanels[i], QRect(76, y, 64, 16));
    value->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  }

  // Electronic ID.
  auto* id =
      MakePanel(client, "pIDcode", "Panel2", "Electronic ID", QRect(122, 160, 297, 152), 289);
  auto right = [&](const char* name, const char* text, int y) {
    auto* l = Make<QLabel>(id, name, QRect(4, y, 110, 20));
    l->setText(text);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  };
  right("Label7", "Manufacture code", 28);
  right("Label10", "Device code", 52);
  right("lbLockbit", "Lock / Fuse Bit", 76);
  right("lbBootBlock2", "Lock / Fuse Bit", 100);
  auto menuField = [&](const char* name, QRect r, const char* text, bool blue) {
    auto* e = MakeField(id, name, r, text, false);
    e->setStyleSheet(blue ? "background: palette(window); color: blue;"
                          : "background: palette(window);");
  };
  menuField("edManufacID", QRect(118, 28, 48, 22), "0x01", false);
  menuField("edDeviceID", QRect(118, 52, 48, 22), "0x02", false);
  menuField("edLockbit", QRect(118, 76, 48, 22), "0x03", false);
  menuField("edBootBlockID", QRect(118, 100, 48, 22), "", false);
  menuField("edManufacName", QRect(170, 28, 120, 22), " atmel", true);
  menuField("edDeviceName", QRect(170, 52, 120, 22), "", true);
  menuField("edLockMode", QRect(170, 76, 120, 22), "", true);
  menuField("edBootBlockID2", QRect(170, 100, 120, 22), "", true);
  auto* ok = Make<QPushButton>(id, "btnOK_ID", QRect(118, 124, 60, 24));
  ok->setText("OK");
  connect(ok, &QPushButton::clicked, this, [this, &c] { Run([&c] { c.btnLOCKBIT_Click(); }); });

  // Read lock bit.
  auto* rdlb =
      MakePanel(client, "pRdLB", "Panel8", "Read Lock bit chip", QRect(145, 160, 210, 100), 200);
  auto* edRdLB = MakeField(rdlb, "edRdLB", QRect(8, 32, 193, 24), "", false);
  edRdLB->setStyleSheet("background: yellow; font-weight: bold;");
  auto* rdOk = Make<QPushButton>(rdlb, "btnRdLbOK", QRect(70, 64, 70, 25));
  rdOk->setText("OK");
  connect(rdOk, &QPushButton::clicked, this, [this, &c] { Run([&c] { c.btnRdLbOKClick(); }); });

  // The lock-mode panel, which no command shows; its handlers are wired all the same.
  auto* lockPanel =
      MakePanel(client, "pdLockBit", "Panel5", "Lock bit", QRect(130, 150, 220, 105), 213);
  MakeLabel(lockPanel, "Label9", "Lock Mode", {8, 30});
  auto* lockList = Make<QComboBox>(lockPanel, "Mcs51_lockbit", QRect(8, 46, 200, 22));
  lockList->addItems({" 1              (No lock)", " 2 bit 1       (MOVC)",
                      " 3 bit 1&2     (Verify)", " 4 bit 1&2&3 (EXEc)"});
  connect(lockList, &QComboBox::activated, this,
          [this, &c](int index) { Run([&c, index] { c.Mcs51_lockbitChange(index); }); });
  auto* lockButton = Make<QPushButton>(lockPanel, "btnLockBit", QRect(30, 74, 70, 25));
  lockButton->setText("Lock");
  connect(lockButton, &QPushButton::clicked, this,
          [this, &c] { Run([&c] { c.btnLockBitClick(); }); });
  auto* cancelLock = Make<QPushButton>(lockPanel, "btnCancelLock_", QRect(120, 74, 70, 25));
  cancelLock->setText("Cancel");
  connect(cancelLock, &QPushButton::clicked, this,
          [this, &c] { Run([&c] { c.btnCancelLock_Click(); }); });

  // Move A to B.
  auto* move = MakePanel(client, "pMoveAB", "Panel13", "Move Data ( A to B address )",
                         QRect(176, 140, 220, 162), 213);
  const char* labelNames[] = {"Label97", "Label98", "Label96"};
  const char* labels[] = {"A Address (Hex)", "B Address (Hex)", "Size (Hex)"};
  const char* fieldNames[] = {"edAdrs_A", "edAdrs_B", "edSizeMove"};
  for (int tag = 1; tag <= 3; ++tag) {
    MakeLabel(move, labelNames[tag - 1], labels[tag - 1], {10, 30 + 26 * (tag - 1)});
    auto* field =
        Make<QLineEdit>(move, fieldNames[tag - 1], QRect(110, 27 + 26 * (tag - 1), 100, 22));
    // Eight characters for typing; what leaving the field shows ("0x" and up to eight digits)
    // is set as text, which the validator does not cut.
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(".{0,8}"), field));
    field->setText("0");
    field->setStyleSheet("color: blue;");
    field->setProperty("Tag", tag);
    connect(field, &QLineEdit::textEdited, this,
            [&p, tag](const QString& text) { p.edAdrs_AChange(tag, text.toStdString()); });
    connect(field, &QLineEdit::editingFinished, this,
            [this, &p, tag] { Run([&p, tag] { p.edAdrs_A_exit(tag); }); });
  }
  auto* moveButton = Make<QPushButton>(move, "btnMoveAB", QRect(10, 110, 100, 25));
  moveButton->setText("Move A to B");
  connect(moveButton, &QPushButton::clicked, this,
          [this, &p] { Run([&p] { p.btnMoveABClick(); }); });
  auto* cancelMove = Make<QPushButton>(move, "Button15", QRect(120, 110, 90, 25));
  cancelMove->setText("Cancel");
  connect(cancelMove, &QPushButton::clicked, this,
          [this, &p] { Run([&p] { p.Button15Click(); }); });
}

void TfrmEprom::PlaceRegions() {
  const int w = client_->width();
  const int h = client_->height();
  pICON_->setGeometry(0, 0, w, 31);
  statusBar_->setGeometry(0, h - 19, w, 19);
  pages_->setGeometry(0, 31, 497, std::max(0, h - 31 - 19));
  QWidget* tab = pages_->widget(1);
  const bool avr = core::IsAvrLayout(programmer_->state);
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
  // The tool bar and the menu entries show their disabled state as soon as an operation starts,
  // not only at its end: applied once per change, so the per-byte cost stays a comparison.
  if (appliedBusy_ != programmer_->state.operationRunning ||
      appliedToolBar_ != programmer_->model.pICONEnabled) {
    ApplyBusyState();
  }
  gauge_->setState(programmer_->model.progress.value, programmer_->model.progress.maxValue,
                   ToQColor(programmer_->model.progress.barColour),
                   ToQColor(programmer_->model.progress.backgroundColour));
  // Window input and paints run; the serial port's own notifier does not: the chip loop reads
  // the port itself, one byte at a time.
  QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
}

void TfrmEprom::playSound(std::int32_t kind) {
  // The desktop's bell: one beep for the default sound, two for the warning.
  QApplication::beep();
  if (kind == 1) QApplication::beep();
}

void TfrmEprom::repaintNow() {
  auto& m = programmer_->model;
  statusBar_->setText(QString::fromStdString(core::DisplayText(m.statusText)));
  QPalette pal = statusBar_->palette();
  pal.setColor(QPalette::WindowText, ToQColor(m.statusColour));
  statusBar_->setPalette(pal);
  pProcess_->setVisible(m.progress.panelVisible);
  pProcessCap_->setText(QString::fromStdString(m.progress.caption));
  gauge_->setVisible(m.progress.gaugeVisible);
  gauge_->setState(m.progress.value, m.progress.maxValue, ToQColor(m.progress.barColour),
                   ToQColor(m.progress.backgroundColour));
  findChild<QWidget*>("btnCancel")->setVisible(m.progress.cancelVisible);
  findChild<QWidget*>("pIDcode")->setVisible(m.idPanel.visible);
  statusBar_->repaint();
  if (pProcess_->isVisible()) pProcess_->repaint();
}

void TfrmEprom::layoutViews() {
  hexModel_->relayout();
  progModel_->relayout();
  const bool avr = core::IsAvrLayout(programmer_->state);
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
  const auto& m = programmer_->model;
  const bool busy = programmer_->state.operationRunning;
  appliedBusy_ = busy;
  appliedToolBar_ = m.pICONEnabled;
  pICON_->setEnabled(m.pICONEnabled);
  auto enable = [this](const char* name, bool on) {
    if (auto* a = findChild<QAction*>(name)) a->setEnabled(on);
  };
  // While a chip operation runs, the menu entries that would disturb it are disabled too.
  enable("mnuErase", m.mnuErase && !busy);
  enable("mnuGetID", m.mnuGetID && !busy);
  enable("mnuVerify", m.mnuVerify && !busy);
  enable("mnuRead", m.mnuRead && !busy);
  enable("mnuBlank", m.mnuBlank && !busy);
  for (const char* name : {"mnuProgram", "mnuLoad", "mnuSave", "mnuClear", "InvertDATA1",
                           "Swapbyte1", "MoveAtoBaddress1", "Device1", "mnuTest"}) {
    enable(name, !busy);
  }
  cbPort_->setEnabled(!busy);
}

bool TfrmEprom::IsWindowShortcut(const QKeyEvent* key) const {
  const QKeySequence pressed(key->keyCombination());
  const auto actions = findChildren<QAction*>();
  return std::any_of(actions.begin(), actions.end(), [&](const QAction* a) {
    return !a->shortcut().isEmpty() && a->shortcut().matches(pressed) == QKeySequence::ExactMatch;
  });
}

void TfrmEprom::render() {
  auto& m = programmer_->model;
  setWindowTitle(QString::fromStdString(m.caption));
  repaintNow();
  ApplyBusyState();
  auto enable = [this](const char* name, bool on) {
    if (auto* w = findChild<QWidget*>(name))
      w->setEnabled(on);
    else if (auto* a = findChild<QAction*>(name))
      a->setEnabled(on);
  };
  enable("sbErase", m.sbErase);
  enable("sbGetID", m.sbGetID);
  enable("sbVerify", m.sbVerify);
  enable("sbRead", m.sbRead);
  enable("sbBlank", m.sbBlank);
  enable("sbProg", m.sbProg);
  enable("sbLockBit", m.sbLockBit);
  enable("sbRdLB", m.sbRdLB);
  findChild<QWidget*>("pMCS51Setting")->setVisible(m.pMCS51SettingVisible);
  findChild<QWidget*>("pAVRsetting")->setVisible(m.pAVRsettingVisible);
  if (auto* rb = lockGroup_->button(m.lockRadioChecked)) rb->setChecked(true);
  lockGroup_->button(3)->setEnabled(m.rbLock123Enabled);
  auto text = [this](const char* name, const std::string& value) {
    if (auto* e = findChild<QLineEdit*>(name))
      e->setText(QString::fromStdString(value));
    else if (auto* l = findChild<QLabel*>(name))
      l->setText(QString::fromStdString(value));
  };
  text("edBuffer", m.edBuffer);
  text("edChecksum", m.edChecksum);
  text("edDevice", m.edDevice);
  text("edVersion", m.edVersion);
  text("edTemp", m.edTemp);
  text("edEPRFuse", m.edEPRFuse);
  const auto& id = m.idPanel;
  text("edManufacID", id.edManufacID);
  text("edDeviceID", id.edDeviceID);
  text("edManufacName", id.edManufacName);
  text("edDeviceName", id.edDeviceName);
  text("edLockbit", id.edLockbit);
  text("lbLockbit", id.lbLockbit);
  text("edLockMode", id.edLockMode);
  text("edBootBlockID", id.edBootBlockID);
  text("lbBootBlock2", id.lbBootBlock2);
  text("edBootBlockID2", id.edBootBlockID2);
  auto show = [this](const char* name, bool on) { findChild<QWidget*>(name)->setVisible(on); };
  show("edLockbit", id.edLockbitVisible);
  show("lbLockbit", id.lbLockbitVisible);
  show("edLockMode", id.edLockModeVisible);
  show("edBootBlockID", id.edBootBlockIDVisible);
  show("lbBootBlock2", id.lbBootBlock2Visible);
  show("edBootBlockID2", id.edBootBlockID2Visible);
  show("pRdLB", m.pRdLBVisible);
  show("pMoveAB", m.move.visible);
  show("pdLockBit", m.pdLockBitVisible);
  for (const auto& [name, value] :
       {std::pair{"edAdrs_A", &m.move.edAdrs_A}, std::pair{"edAdrs_B", &m.move.edAdrs_B},
        std::pair{"edSizeMove", &m.move.edSizeMove}}) {
    auto* e = findChild<QLineEdit*>(name);
    if (e->text().toStdString() != *value) e->setText(QString::fromStdString(*value));
  }
  cbPort_->setCurrentIndex(m.cbPortIndex);
  cbCheckType_->setCurrentIndex(m.cbCheckTypeIndex);
}

void TfrmEprom::mnuLoadClick() {
  if (programmer_->RefuseWhileBusy()) return;
  files_->mnuLoadClick(chooseOpenFile());
}

void TfrmEprom::mnuSaveClick() {
  if (programmer_->RefuseWhileBusy()) return;
  const auto chosen = chooseSaveFile();
  files_->mnuSaveClick(chosen ? std::optional(chosen->first) : std::nullopt,
                       chosen ? chosen->second : 1);
}

void TfrmEprom::SaveSettingsNow() {
  programmer_->model.windowWidth = width();
  programmer_->model.windowHeight = height();
  core::SettingsStore store;
  if (settingsFile_) store = settingsFile_->Load();
  core::Shutdown(*programmer_, store);
  if (settingsFile_ && !settingsFile_->Save(store)) {
    showError(QString("Failed to set data for '%1'").arg("PORT"));
  }
}

void TfrmEprom::mnuExitClick() {
  SaveSettingsNow();
  savedOnExit_ = true;
  QCoreApplication::quit();
}

void TfrmEprom::closeEvent(QCloseEvent* event) {
  if (!savedOnExit_) SaveSettingsNow();
  savedOnExit_ = true;
  event->accept();
}

void TfrmEprom::Device1Click() {
  mnuDevice_->popup(client_->mapToGlobal(QPoint(32, 0)));
}

void TfrmEprom::About1Click() {
  about_->exec();
}

void TfrmEprom::cbFbit0Click(int tag, bool ticked) {
  auto& p = *programmer_;
  if (tag >= 0 && tag <= 5) {
    const auto bit = static_cast<std::uint8_t>(1u << tag);
    p.state.avrFuseByte = ticked ? (p.state.avrFuseByte | bit) : (p.state.avrFuseByte & ~bit);
  }
  p.model.edEPRFuse = core::Format(" 0x%02X", p.state.avrFuseByte);
  render();
}

}  // namespace vantorelle::ui
