#include <gtest/gtest.h>

#include <QAbstractFileIconProvider>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSet>
#include <QStandardPaths>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "platform/steady_clock.h"
#include "platform/system_serial_port.h"
#include "settings/settings_file.h"
#include "sim/emulated_port.h"
#include "support/temp_dir.h"
#include "ui/about_box.h"
#include "ui/application.h"
#include "ui/form.h"
#include "ui/main_window.h"
#include "ui/model_view.h"
#include "ui/port_devices.h"

namespace vantorelle::ui {
namespace {

// Saves a picture of a widget when VANTORELLE_SCREENSHOTS names a folder.
void Shot(QWidget* w, const char* name) {
  if (const char* dir = std::getenv("VANTORELLE_SCREENSHOTS")) {
    w->grab().save(QString(dir) + "/" + name + ".png");
  }
}

// A window on the in-process board and the virtual clock; a hook runs on every event pump.
class TestWindow : public TfrmEprom {
 public:
  TestWindow(core::VirtualClock& clock, link::SerialPort& port, std::string settings)
      : TfrmEprom(clock, port, std::move(settings)) {}
  void pumpEvents() override {
    TfrmEprom::pumpEvents();
    if (onPump) onPump();
  }
  std::function<void()> onPump;
  // What the window does with a drop that the system delivers.
  void drop(QDropEvent* event) {
    QDragEnterEvent enter(event->position().toPoint(), event->possibleActions(), event->mimeData(),
                          event->buttons(), event->modifiers());
    dragEnterEvent(&enter);
    if (enter.isAccepted()) dropEvent(event);
  }
};

// Writes the file and returns its path.
std::string WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// The window's size with its frame where the platform places the frame with the window.
QSize OuterSize(const QWidget& w) {
  return QGuiApplication::platformName() == "windows" ? w.frameGeometry().size() : w.size();
}

struct Fixture {
  explicit Fixture(std::string settings = "") : window(clock, port, std::move(settings)) {
    window.show();
  }
  template <typename T>
  T* get(const char* name) {
    T* w = window.findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  void trigger(const char* action) { get<QAction>(action)->trigger(); }

  core::VirtualClock clock;
  sim::BoardEmulator board;
  sim::EmulatedPort port{clock, board};
  TestWindow window;
};

TEST(Window, FirstStartPicture) {
  Fixture f;
  EXPECT_EQ(f.window.objectName(), "frmEprom");
  EXPECT_EQ(f.window.windowTitle().toStdString(), core::CaptionPrefix);
  // The outer size where the platform gives the window its frame at once (Windows).
  EXPECT_EQ(OuterSize(f.window), QSize(590, 480));
  EXPECT_EQ(f.get<QTabWidget>("PageControl1")->currentIndex(), 0);
  EXPECT_EQ(f.get<QTabWidget>("PageControl1")->tabText(3), "Configs");
  EXPECT_EQ(f.get<QComboBox>("cbPort")->currentText(), "Com1");
  EXPECT_EQ(f.window.programmer().state.portNumber, 1);
  EXPECT_EQ(f.get<QComboBox>("cbCheckType")->currentText(), "16 Bit Addition");
  EXPECT_EQ(f.get<QLineEdit>("edBuffer")->text(), " 0xFFFFFFFF");
  EXPECT_EQ(f.get<QLineEdit>("edChecksum")->text(), "0x0000");
  EXPECT_EQ(f.get<QAction>("mnuVerify")->shortcut(), QKeySequence("Ctrl+C"));
  EXPECT_EQ(f.get<QAction>("mnuExit")->shortcut(), QKeySequence("Ctrl+X"));
  EXPECT_FALSE(f.get<QAction>("AT89C55WD1")->isEnabled());
  EXPECT_EQ(f.window.gridRowCount(true), 29);
  Shot(&f.window, "device-tab-first-start");
}

TEST(Window, TheFileNamedOnTheCommandLineIsLoadedAsLoadWould) {
  struct Case {
    std::vector<const char*> args;
    std::optional<std::string> file;
  };
  const Case cases[] = {
      {{"vantorelle"}, std::nullopt},
      {{"vantorelle", "fw.hex"}, "fw.hex"},
      {{"vantorelle", "--", "-odd.bin"}, "-odd.bin"},
      {{"vantorelle", "-unknown", "a.bin"}, "a.bin"},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    EXPECT_EQ(ui::FileToLoad(static_cast<int>(argv.size()), argv.data()), c.file) << c.args.back();
  }
  test::TempDir dir;
  const std::string hex = dir.file("fw.hex");
  std::FILE* out = std::fopen(hex.c_str(), "w");
  ASSERT_NE(out, nullptr);
  std::fputs(":0300100011223387\n:00000001FF\n", out);
  std::fclose(out);
  Fixture f;
  f.trigger("AT89C20512");
  f.window.loadAtStart(hex);
  auto& p = f.window.programmer();
  EXPECT_EQ(p.outcome.result, core::Result::Succeeded);
  EXPECT_EQ(f.window.model().statusText, "Hex File loaded OK");
  EXPECT_EQ(p.buffer[0x11], 0x22);
  EXPECT_NE(f.window.windowTitle().toStdString().find("fw.hex"), std::string::npos);
}

TEST(Window, ChoosingADeviceAndReadingIt) {
  Fixture f;
  // Before a chip is chosen its panel says what it is for; the chip's name replaces that.
  EXPECT_EQ(f.get<QLabel>("edDevice")->text(), "");
  EXPECT_TRUE(f.get<QLabel>("edDeviceHint")->isVisible());
  EXPECT_EQ(f.get<QLabel>("edDeviceHint")->text(), "click to choose the chip");
  f.trigger("AT89C20512");
  auto& p = f.window.programmer();
  EXPECT_EQ(f.get<QLabel>("edDevice")->text(), "AT89C2051");
  EXPECT_FALSE(f.get<QLabel>("edDeviceHint")->isVisible());
  EXPECT_EQ(f.get<QLineEdit>("edBuffer")->text(), " 0x7FF");
  EXPECT_FALSE(f.get<QRadioButton>("rbLock123")->isEnabled());
  EXPECT_TRUE(f.get<QWidget>("pMCS51Setting")->isVisible());
  EXPECT_EQ(f.window.gridRowCount(true), 129);
  Shot(&f.window, "device-tab-at89c2051");

  for (std::size_t i = 0; i < 2048; ++i) f.board.flash()[i] = static_cast<std::uint8_t>(i);
  bool sawProgress = false;
  f.window.onPump = [&] {
    // No render() here: what the pump itself shows is what the user sees mid-read.
    if (f.window.model().progress.value == 1000 && !sawProgress) {
      sawProgress =
          f.get<QWidget>("pProcess")->isVisible() && !f.get<QWidget>("pICON")->isEnabled() &&
          !f.get<QAction>("mnuLoad")->isEnabled() && !f.get<QAction>("Device1")->isEnabled() &&
          !f.get<QWidget>("sbRead")->isEnabled();
      Shot(&f.window, "progress-during-read");
    }
  };
  f.window.activateWindow();
  QApplication::setActiveWindow(&f.window);
  QTest::keyClick(&f.window, Qt::Key_R, Qt::ControlModifier);  // Ctrl+R
  EXPECT_TRUE(sawProgress);
  EXPECT_TRUE(f.window.windowTitle().endsWith("AT89C2051 Image"));
  EXPECT_EQ(f.get<QLabel>("StatusBar")->text(), "Chip read OK");
  EXPECT_FALSE(f.get<QWidget>("pProcess")->isVisible());
  EXPECT_EQ(p.state.dataLength, 2048u);
  Shot(&f.window, "device-tab-after-read");
  f.get<QTabWidget>("PageControl1")->setCurrentIndex(1);
  auto* grid = f.get<QTableView>("HexGrid");
  EXPECT_EQ(grid->model()->index(1, 1).data().toString(), "10");
  EXPECT_EQ(grid->model()->headerData(17, Qt::Horizontal).toString(), "    Ascii");
  Shot(&f.window, "buffer-tab-with-data");

  // Cancel mid-read through the panel's button.
  f.window.onPump = [&] {
    if (f.window.model().progress.value == 300) f.get<QPushButton>("btnCancel")->click();
  };
  p.state.dataLength = 9;
  f.trigger("mnuRead");
  EXPECT_EQ(f.get<QLabel>("StatusBar")->text(), "Process Cancelled");
  EXPECT_EQ(p.state.dataLength, 9u);
}

TEST(Window, FileDialogs) {
  Fixture f;
  test::TempDir dir;
  const std::string path = WriteFile(dir.file("a.hex"), ":0100000011EE\n");
  // A PNG by its content, without a suffix.
  const std::string png =
      WriteFile(dir.file("picture"), std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  // The real dialogs: their titles, filters and first entries; then cancelled.
  QStringList openFilters, saveFilters;
  QString openTitle, openSelected, saveSelected;
  auto inspect = [&](QStringList& filters, QString& selected, QString* title) {
    QTimer::singleShot(0, [&, title] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      // The entries as the user reads them in the dialog's list of types.
      auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
      ASSERT_NE(types, nullptr);
      filters.clear();
      for (int i = 0; i < types->count(); ++i) filters << types->itemText(i);
      selected = types->currentText();
      // Icons of the style, drawn without reading the file.
      EXPECT_FALSE(dialog->iconProvider()
                       ->icon(QFileInfo(QString::fromStdString(dir.path().string())))
                       .isNull());
      if (title != nullptr) *title = dialog->windowTitle();
      // Types come from names alone: the dialog never reads a file to tell its type, since a
      // special file (one under /proc) can block that read for ever.
      ASSERT_NE(dialog->iconProvider(), nullptr);
      EXPECT_EQ(dialog->iconProvider()->type(QFileInfo(QString::fromStdString(png))), "File");
      dialog->reject();
    });
  };
  inspect(openFilters, openSelected, &openTitle);
  f.trigger("mnuLoad");
  EXPECT_EQ(openTitle, "Select Eprom file to Load");
  ASSERT_EQ(openFilters.size(), 10);
  EXPECT_EQ(openSelected, "All Eprom Files");
  // The toolkit's dialog shows a run of blanks in a description as one.
  EXPECT_EQ(openFilters[0].simplified().toStdString(), "Binary (*.BIN)");
  EXPECT_EQ(openFilters[3].toStdString(), "All Eprom Files");
  EXPECT_EQ(openFilters[9].simplified().toStdString(), "All Files (*.*)");
  inspect(saveFilters, saveSelected, nullptr);
  f.trigger("mnuSave");
  ASSERT_EQ(saveFilters.size(), 5);
  EXPECT_EQ(saveSelected.simplified(), "Binary (*.bin)");

  // The chosen files go through the Load and Save As commands.
  f.window.chooseOpenFile = [&] { return std::optional<std::string>(path); };
  f.trigger("mnuLoad");
  EXPECT_EQ(f.get<QLabel>("StatusBar")->text(), "Hex File loaded OK");
  EXPECT_EQ(f.window.model().saveFileName, path);  // Save As proposes the loaded file
  f.trigger("AT89C512");
  f.window.chooseSaveFile = [&] {
    return std::optional(std::make_pair(f.window.model().saveFileName, 1));
  };
  f.trigger("mnuSave");
  EXPECT_TRUE(std::filesystem::exists(path + ".BIN"));
  EXPECT_TRUE(f.window.windowTitle().endsWith("a.hex.BIN"));
}

// The toolkit's own file dialogs answered as a user answers them (no chooser put in their
// place): a type chosen in the list, a name typed, Enter. A load through each reader's entry,
// a save in each of the five formats, and the entry a later load opens on.
TEST(Window, TheRealDialogsLoadAndSaveEveryFormat) {
  Fixture f;
  test::TempDir dir;
  const std::string hex = WriteFile(dir.file("in.hex"), ":0400000001020304F2\n:00000001FF\n");
  f.trigger("AT89C20512");
  auto answer = [&](int type, const std::string& name, QString* openedOn = nullptr,
                    const char* shot = nullptr) {
    QTimer::singleShot(0, [type, name, openedOn, shot] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
      auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_TRUE(types != nullptr && edit != nullptr);
      if (openedOn != nullptr) *openedOn = types->currentText().simplified();
      if (type >= 0) {
        types->setCurrentIndex(type);
        emit types->activated(type);
      }
      edit->setText(QString::fromStdString(name));
      if (shot != nullptr) Shot(dialog, shot);
      QTest::keyClick(edit, Qt::Key_Return);
    });
  };
  answer(1, hex, nullptr, "load-dialog");  // Intel Hex
  f.trigger("mnuLoad");
  ASSERT_EQ(f.get<QLabel>("StatusBar")->text(), "Hex File loaded OK");
  const QString checksum = f.get<QLineEdit>("edChecksum")->text();
  // S-records of a 2 KB chip are S19.
  const char* extensions[] = {".BIN", ".HEX", ".S19", ".ROM", ".EEP"};
  for (int entry = 0; entry < 5; ++entry) {
    const std::string name = dir.file("out" + std::to_string(entry));
    answer(entry, name, nullptr, entry == 2 ? "save-dialog" : nullptr);
    f.trigger("mnuSave");
    const std::string saved = name + extensions[entry];
    ASSERT_TRUE(std::filesystem::exists(saved))
        << saved << ": " << f.get<QLabel>("StatusBar")->text().toStdString();
    EXPECT_GT(std::filesystem::file_size(saved), 0u) << saved;
  }
  // The binary holds the buffer: the loaded bytes, then the erased chip.
  std::ifstream bin(dir.file("out0.BIN"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(bin)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 2048u);
  EXPECT_EQ(bytes.substr(0, 5), std::string("\x01\x02\x03\x04\xFF", 5));
  // Every saved file loads back to the same buffer; a load opens on the entry of the last one.
  QString openedOn;
  answer(-1, dir.file("out1.HEX"), &openedOn);
  f.trigger("mnuLoad");
  EXPECT_EQ(openedOn, "Intel Hex (*.HEX)");
  EXPECT_EQ(f.get<QLabel>("StatusBar")->text(), "Hex File loaded OK");
  EXPECT_EQ(f.get<QLineEdit>("edChecksum")->text(), checksum);
  answer(0, dir.file("out0.BIN"));
  f.trigger("mnuLoad");
  EXPECT_EQ(f.get<QLineEdit>("edChecksum")->text(), checksum);
  answer(6, dir.file("out2.S19"));  // Motorola S 16bit
  f.trigger("mnuLoad");
  EXPECT_EQ(f.get<QLineEdit>("edChecksum")->text(), checksum);
  answer(-1, dir.file("out2.S19"), &openedOn);
  f.trigger("mnuLoad");
  EXPECT_EQ(openedOn, "Motorola S 16bit (*.S19)");
  // A save whose file type is none of the list says so rather than writing nothing silently.
  f.window.chooseSaveFile = [&] { return std::optional(std::make_pair(dir.file("none"), 0)); };
  f.trigger("mnuSave");
  EXPECT_EQ(f.get<QLabel>("StatusBar")->text(), "Error writing file");
}

// A checksum's text keeps its size and place whatever its digits: two 32-bit CRCs that differ
// only in which digits they hold are drawn alike.
TEST(Window, NarrowFieldsKeepTheirFontWhateverTheDigits) {
  Fixture f;
  for (const char* name : {"edChecksum", "edBuffer", "edEPRFuse"}) {
    auto* field = f.get<QLineEdit>(name);
    const QString pairs[][2] = {
        {" 0x3697FCA8", " 0x8A258AEC"}, {" 0x1111", " 0xDDDD"}, {"0x11", "0xDD"}};
    for (const auto& [a, b] : pairs) {
      field->setText(a);
      const QFont first = field->font();
      field->setText(b);
      EXPECT_EQ(field->font().pixelSize(), first.pixelSize()) << name << ": " << a.toStdString();
    }
  }
}

TEST(Window, ElectronicIdAndMovePanels) {
  Fixture f;
  f.trigger("AT89C512");
  f.trigger("mnuGetID");
  EXPECT_TRUE(f.get<QWidget>("pIDcode")->isVisible());
  EXPECT_EQ(f.get<QLineEdit>("edManufacName")->text(), " ATMEL");
  EXPECT_EQ(f.get<QLineEdit>("edDeviceName")->text(), " AT89C51");
  Shot(&f.window, "electronic-id");
  f.get<QPushButton>("btnOK_ID")->click();
  EXPECT_FALSE(f.get<QWidget>("pIDcode")->isVisible());

  f.trigger("MoveAtoBaddress1");
  EXPECT_TRUE(f.get<QWidget>("pMoveAB")->isVisible());
  auto* a = f.get<QLineEdit>("edAdrs_A");
  a->setFocus();
  QTest::keyClicks(a, "12G");
  EXPECT_EQ(f.window.model().move.addressA, 0x12u);
  emit a->editingFinished();
  EXPECT_EQ(a->text(), "0x12");
  // Eight characters can be typed; leaving the field shows the value whole and keeps it.
  a->clear();
  QTest::keyClicks(a, "123456789");
  EXPECT_EQ(a->text(), "12345678");
  QTest::keyClick(a, Qt::Key_Return);
  EXPECT_EQ(a->text(), "0x12345678");
  EXPECT_EQ(f.window.model().move.addressA, 0x12345678u);
  // The window's shortcuts win over the field's copy and cut: Ctrl+C is Compare/Verify.
  f.window.activateWindow();
  QApplication::setActiveWindow(&f.window);
  a->setFocus();
  f.window.model().statusText.clear();
  QTest::keyClick(a, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(f.get<QLabel>("StatusBar")->text(), "Please load some information to compare against");
  Shot(&f.window, "move-panel");
  f.get<QPushButton>("Button15")->click();
  EXPECT_FALSE(f.get<QWidget>("pMoveAB")->isVisible());
}

TEST(Window, SettingsRoundTripAndErrors) {
  test::TempDir dir;
  const std::string path = (dir.path() / "Ostrel.reg").string();
  QSize outer;
  {
    Fixture f(path);
    f.trigger("AT89C20512");
    f.window.programmer().SetLockMode(3);
    f.window.resize(700, 520);
    outer = OuterSize(f.window);
    f.window.close();
  }
  {
    settings::SettingsFile file(path);
    const auto stored = file.Load();
    EXPECT_EQ(stored.ReadInteger("frmEprom_height").value, outer.height());
    EXPECT_EQ(stored.ReadInteger("frmEprom_width").value, outer.width());
  }
  {
    Fixture f(path);
    EXPECT_EQ(OuterSize(f.window), outer);
    EXPECT_EQ(f.get<QLabel>("edDevice")->text(), "AT89C2051");
    // Mode 3, which a 20-pin chip does not offer, is not restored: no lock bits.
    EXPECT_FALSE(f.get<QRadioButton>("rbLock123")->isChecked());
    EXPECT_TRUE(f.get<QRadioButton>("rbLock0")->isChecked());
    EXPECT_FALSE(f.get<QRadioButton>("rbLock123")->isEnabled());
    EXPECT_EQ(f.window.programmer().state.lockMode, 0);
  }
  {
    settings::SettingsFile file(path);
    settings::SettingsStore s;
    s.WriteString("PORT", "Com2");
    ASSERT_TRUE(file.Save(s));
    Fixture f(path);
    ASSERT_TRUE(f.window.startupError());
    EXPECT_EQ(*f.window.startupError(), "Invalid data type for 'PORT'");
    EXPECT_TRUE(f.window.isVisible());
  }
  {
    settings::SettingsFile file(path);
    settings::SettingsStore s;
    s.WriteInteger("Epr_eep", 14);
    ASSERT_TRUE(file.Save(s));
    Fixture f(path);
    EXPECT_TRUE(f.get<QWidget>("pAVRsetting")->isVisible());
    EXPECT_FALSE(f.get<QWidget>("pMCS51Setting")->isVisible());
    f.get<QTabWidget>("PageControl1")->setCurrentIndex(1);
    EXPECT_TRUE(f.get<QWidget>("ProgGrid")->isVisible());
    EXPECT_EQ(f.window.gridRowCount(true), 6);
    f.get<QTabWidget>("PageControl1")->setCurrentIndex(0);
    auto* edFuse = f.get<QLineEdit>("edEPRFuse");
    EXPECT_EQ(edFuse->text(), "");
    f.get<QCheckBox>("cbFbit5")->click();
    EXPECT_EQ(edFuse->text(), " 0x20");
    f.get<QCheckBox>("cbFbit0")->click();
    EXPECT_EQ(edFuse->text(), " 0x21");
    f.get<QCheckBox>("cbFbit5")->click();
    EXPECT_EQ(edFuse->text(), " 0x01");
    Shot(&f.window, "avr-panel");
  }
}

// The last row of the byte view can be scrolled into view on the first showing of the Buffer
// tab, without a resize: after a stored chip at start-up, and after a choice and a read.
TEST(Window, BufferGridReachesItsLastRowAtFirstSight) {
  auto lastRowVisible = [](Fixture& f) {
    f.get<QTabWidget>("PageControl1")->setCurrentIndex(1);
    QApplication::processEvents();
    auto* grid = f.get<QTableView>("HexGrid");
    auto* tab = f.get<QWidget>("TabSheet4");
    EXPECT_LE(grid->geometry().bottom(), tab->rect().bottom());
    grid->scrollToBottom();
    QApplication::processEvents();
    const int last = grid->model()->rowCount() - 1;
    const QRect cell = grid->visualRect(grid->model()->index(last, 0));
    EXPECT_GE(cell.top(), 0);
    EXPECT_LE(cell.bottom(), grid->viewport()->height());
    EXPECT_EQ(grid->rowViewportPosition(last) - grid->rowViewportPosition(last - 1), 16);
    return grid->model()->index(last, 0).data().toString();
  };
  test::TempDir dir;
  const std::string path = (dir.path() / "Ostrel.reg").string();
  {
    settings::SettingsStore s;
    s.WriteInteger("Epr_eep", 39);
    s.WriteInteger("Epr_DeviceID", 102);  // AT89C52
    ASSERT_TRUE(settings::SettingsFile(path).Save(s));
    Fixture f(path);
    EXPECT_EQ(lastRowVisible(f), "$001FF0");
  }
  Fixture f;
  f.trigger("AT89C20512");
  f.trigger("mnuRead");
  EXPECT_EQ(lastRowVisible(f), "$0007F0");
}

TEST(Window, TitlesFocusAndPanelsAsLaidOut) {
  // The toolkit appends a display name to every title when one is set.
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
  // The window class and the desktop file's name agree (StartupWMClass=vantorelle), and the
  // window has an icon of its own.
  EXPECT_EQ(QCoreApplication::applicationName(), "vantorelle");
  EXPECT_EQ(QGuiApplication::desktopFileName(), "vantorelle");
  EXPECT_FALSE(QGuiApplication::windowIcon().isNull());
#ifdef _WIN32
  // Windows' own look, from the style plugin that ships beside the program.
  EXPECT_EQ(QApplication::style()->name().toStdString(), "windowsvista");
#endif
  Fixture f;
  // Flat speed buttons never take the focus.
  for (auto* button : f.get<QWidget>("pICON")->findChildren<QWidget*>())
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus) << button->objectName().toStdString();
  auto* process = f.get<QWidget>("pProcess");
  for (const char* name : {"pTwpp", "pTwcp", "pLoopp", "lbtwpp", "Label3", "lbLoopPeak"})
    EXPECT_NE(process->findChild<QWidget*>(name), nullptr) << name;
  EXPECT_EQ(process->findChild<QLabel*>("lbLoopPeak")->text(), "loop peak");
  // Fields and panels without a font of their own use the window's; a narrow field shows its
  // text whole, in a smaller font only where the window's does not fit.
  for (const char* name : {"edDevice", "edChecksum", "edEPRFuse"}) {
    EXPECT_EQ(QFontInfo(f.get<QWidget>(name)->font()).pixelSize(), WindowFontPixels) << name;
    EXPECT_FALSE(f.get<QWidget>(name)->font().bold()) << name;
  }
  const std::pair<const char*, const char*> shown[] = {{"edBuffer", " 0x7FF"},
                                                       {"edBuffer", " 0xFFFFFFFF"},
                                                       {"edChecksum", "0x0000"},
                                                       {"edChecksum", " 0xDEADBEEF"},
                                                       {"edEPRFuse", " 0xFF"}};
  for (const auto& [name, text] : shown) {
    auto* field = f.get<QLineEdit>(name);
    field->setText(text);
    EXPECT_LE(field->fontMetrics().horizontalAdvance(text) + 4, field->width()) << name << text;
  }
  f.get<QLineEdit>("edChecksum")->setText("0x0000");
  EXPECT_EQ(QFontInfo(f.get<QWidget>("edChecksum")->font()).pixelSize(), WindowFontPixels);
  // The labels inside a group box start below its caption and frame line.
  for (const char* name : {"Label86", "Label21"}) {
    auto* label = f.get<QWidget>(name);
    auto* group = qobject_cast<QGroupBox*>(label->parentWidget());
    ASSERT_NE(group, nullptr) << name;
    EXPECT_GE(label->y(), group->fontMetrics().height()) << name;
  }
}

// Every name in the window's rendering and handler tables names a control of the form.
TEST(Window, RenderingAndHandlerTablesNameRealControls) {
  Fixture f;
  EXPECT_TRUE(f.window.unboundNames().isEmpty())
      << f.window.unboundNames().join(", ").toStdString();
  for (const ControlSpec& c : FormControls())
    EXPECT_NE(f.window.findChild<QWidget*>(c.name), nullptr) << c.name;
  // The Configs tab's panel fills the tab at any size.
  f.window.resize(800, 600);
  f.get<QTabWidget>("PageControl1")->setCurrentIndex(3);
  QApplication::processEvents();
  EXPECT_EQ(f.get<QWidget>("Panel3")->size(), f.get<QWidget>("TabSheet2")->size());
}

// The keyboard as a form's user expects it: Escape cancels a running operation as Alt+C does;
// Enter and Escape close the Electronic ID and "Read Lock bit chip" panels; the Move panel opens
// with the cursor in its first field, and Enter on its focused button moves the block.
TEST(Window, EnterAndEscapeWhereTheFormNeedsThem) {
  Fixture f;
  auto& p = f.window.programmer();
  QApplication::setActiveWindow(&f.window);
  f.trigger("AT89C20512");
  p.state.dataLength = 2048;
  f.window.onPump = [&] {
    if (f.window.model().progress.value == 300) QTest::keyClick(&f.window, Qt::Key_Escape);
  };
  f.trigger("mnuProgram");
  f.window.onPump = nullptr;
  EXPECT_EQ(p.outcome.result, core::Result::Cancelled);

  for (const auto key : {Qt::Key_Escape, Qt::Key_Return}) {
    f.window.commands().ReadId();
    f.window.render();
    ASSERT_TRUE(f.get<QWidget>("pIDcode")->isVisible());
    QTest::keyClick(&f.window, key);
    EXPECT_FALSE(f.get<QWidget>("pIDcode")->isVisible()) << key;
    f.get<QAbstractButton>("sbRdLB")->click();
    ASSERT_TRUE(f.get<QWidget>("pRdLB")->isVisible());
    QTest::keyClick(&f.window, key);
    EXPECT_FALSE(f.get<QWidget>("pRdLB")->isVisible()) << key;
  }

  p.buffer[0x10] = 0x5A;
  f.trigger("MoveAtoBaddress1");
  auto* first = f.get<QLineEdit>("edAdrs_A");
  EXPECT_TRUE(first->hasFocus());
  QTest::keyClicks(first, "10");
  QTest::keyClick(first, Qt::Key_Tab);
  QTest::keyClicks(f.get<QLineEdit>("edAdrs_B"), "20");
  QTest::keyClicks(f.get<QLineEdit>("edSizeMove"), "1");
  auto* move = f.get<QPushButton>("btnMoveAB");
  move->setFocus();
  QTest::keyClick(move, Qt::Key_Return);
  EXPECT_EQ(p.buffer[0x20], 0x5A);

  // Enter in a field runs the move as the button does; Escape closes the panel.
  p.buffer[0x11] = 0xA7;
  f.trigger("MoveAtoBaddress1");
  auto* a = f.get<QLineEdit>("edAdrs_A");
  a->selectAll();
  QTest::keyClicks(a, "11");
  QTest::keyClick(a, Qt::Key_Return);
  EXPECT_EQ(p.buffer[0x20], 0xA7);
  EXPECT_EQ(a->text().toStdString(), f.window.model().move.edAdrs_A);
  f.trigger("MoveAtoBaddress1");
  ASSERT_TRUE(f.get<QWidget>("pMoveAB")->isVisible());
  QTest::keyClick(f.get<QLineEdit>("edSizeMove"), Qt::Key_Escape);
  EXPECT_FALSE(f.get<QWidget>("pMoveAB")->isVisible());
}

// Every one-line field that holds a text draws it: its pixels differ from the same field
// emptied, whatever faces the system has. The buffer grid's face has a fixed pitch.
TEST(Window, EveryFieldDrawsItsText) {
  Fixture f;
  f.trigger("AT89C20512");
  f.window.commands().ReadId();
  f.trigger("MoveAtoBaddress1");
  f.window.render();
  std::vector<QLineEdit*> fields;
  for (const char* name : {"edBuffer", "edChecksum", "edManufacID", "edDeviceID", "edManufacName",
                           "edDeviceName", "edAdrs_A", "edAdrs_B", "edSizeMove"}) {
    fields.push_back(f.get<QLineEdit>(name));
  }
  fields.push_back(f.window.about()->findChild<QLineEdit*>("Edit1"));
  f.window.about()->show();
  for (QLineEdit* field : fields) {
    ASSERT_NE(field, nullptr);
    const QString name = field->objectName();
    ASSERT_FALSE(field->text().trimmed().isEmpty()) << name.toStdString();
    const QImage drawn = field->grab().toImage();
    const QString text = field->text();
    field->setText(QString());
    const QImage empty = field->grab().toImage();
    field->setText(text);
    EXPECT_NE(drawn, empty) << name.toStdString() << ": \"" << text.toStdString()
                            << "\" is not drawn in "
                            << QFontInfo(field->font()).family().toStdString() << " "
                            << QFontInfo(field->font()).pixelSize() << " px (asked for "
                            << field->font().family().toStdString() << ")";
  }
  f.window.about()->hide();
  const QFontInfo grid(f.get<QTableView>("HexGrid")->font());
  EXPECT_TRUE(grid.fixedPitch()) << grid.family().toStdString();
  EXPECT_GE(grid.pixelSize(), 9) << grid.family().toStdString();
}

// Where a letter's ink starts from the top, and how many pixels its topmost row inks.
struct LetterTop {
  int row;
  int width;
};
LetterTop TopInk(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    int width = 0;
    for (int x = 0; x < image.width(); ++x) width += qGray(image.pixel(x, y)) < 240 ? 1 : 0;
    if (width > 0) return {y, width};
  }
  return {image.height(), 0};
}

// What a control shows as text: a tab bar its tabs' captions.
QString ShownText(QWidget* w) {
  if (auto* tabs = qobject_cast<QTabBar*>(w)) {
    QString text;
    for (int i = 0; i < tabs->count(); ++i) text += tabs->tabText(i);
    return text;
  }
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
  return {};
}

// A letter that a control shows is drawn unlike its look-alike: 'f' has a hook atop its stem
// where 't' has none (a face whose small glyphs lose it makes the tab "Buffer" read "Butter"),
// and 'h', 'd', 'b' rise above 'n', 'a', 'o'.
TEST(Window, LettersAreDrawnUnlikeTheirLookAlikes) {
  Fixture f;
  struct Pair {
    char letter, lookAlike;
    bool byHook;  // else by height
  };
  const Pair pairs[] = {{'f', 't', true}, {'h', 'n', false}, {'d', 'a', false}, {'b', 'o', false}};
  QSet<QString> seen;
  for (QWidget* w : f.window.findChildren<QWidget*>()) {
    const QString text = ShownText(w);
    const QFont font = w->font();
    for (const Pair& pair : pairs) {
      const QString key = font.key() + QLatin1Char(pair.letter);
      if (!text.contains(QLatin1Char(pair.letter)) || seen.contains(key)) continue;
      seen.insert(key);
      // Drawn as the window draws its controls, not by a painter of the test's own.
      auto top = [&](char letter) {
        QLabel label{QString(QLatin1Char(letter))};
        label.setFont(font);
        label.setStyleSheet("background: white; color: black;");
        label.resize(32, 32);
        return TopInk(label.grab().toImage());
      };
      const LetterTop one = top(pair.letter), other = top(pair.lookAlike);
      // The hook either rises above the look-alike's top or widens the letter's top row.
      const bool unlike =
          one.row < other.row || (pair.byHook && one.row == other.row && one.width > other.width);
      EXPECT_TRUE(unlike) << w->objectName().toStdString() << " \"" << text.toStdString() << "\": '"
                          << pair.letter << "' is drawn like '" << pair.lookAlike << "' in "
                          << QFontInfo(font).family().toStdString() << " "
                          << QFontInfo(font).pixelSize() << " px";
    }
  }
  EXPECT_FALSE(seen.isEmpty());
}

// How many dark pixels a picture has.
int Ink(const QImage& image) {
  int ink = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) ink += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
  }
  return ink;
}

// Every control set in bold is drawn bold: it leaves a tenth more ink than the same control in
// the regular weight. A face whose bold style stops short of a size draws the regular glyphs there.
TEST(Window, BoldControlsAreDrawnBold) {
  Fixture f;
  f.window.render();
  f.get<QLabel>("StatusBar")->setText("Communicate Vantorelle OK");
  for (const ControlSpec& c : FormControls()) {
    if ((c.flags & Bold) == 0 || (c.text[0] == '\0' && std::string_view(c.name) != "StatusBar"))
      continue;
    QWidget* w = f.get<QWidget>(c.name);
    w->show();
    const QImage bold = w->grab().toImage();
    const QFont font = w->font();
    QFont regular = font;
    regular.setBold(false);
    w->setFont(regular);
    const QImage drawnRegular = w->grab().toImage();
    w->setFont(font);
    EXPECT_GT(Ink(bold), Ink(drawnRegular) * 11 / 10)
        << c.name << " in " << QFontInfo(font).family().toStdString() << " "
        << QFontInfo(font).pixelSize() << " px";
  }
}

// The Configs tab points a Com Port entry at any device: used at once, shown on the entry,
// kept as COMn for the next start.
TEST(Window, ConfigsTabPointsComPortsAtDevices) {
  test::TempDir dir;
  const std::string path = (dir.path() / "Ostrel.reg").string();
  {
    Fixture f(path);
    f.get<QTabWidget>("PageControl1")->setCurrentIndex(3);
    f.window.render();
    auto* list = f.get<QComboBox>("cbCom2Device");
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(list->currentText(), "COM2");  // the emulated port's own name
    list->setEditText("/dev/ttyUSB7");
    emit list->lineEdit()->editingFinished();
    EXPECT_EQ(f.window.link().deviceOf(2), "/dev/ttyUSB7");
    EXPECT_EQ(f.get<QComboBox>("cbPort")->itemData(1, Qt::ToolTipRole).toString(), "/dev/ttyUSB7");
    EXPECT_EQ(f.window.link().deviceOf(1), "COM1");  // the others stay
    Shot(&f.window, "configs-tab");
    f.window.close();
  }
  settings::SettingsFile file(path);
  const auto stored = file.Load();
  EXPECT_EQ(stored.ReadString("COM2").value, "/dev/ttyUSB7");
  EXPECT_FALSE(stored.ValueExists("COM1"));
}

TEST(Window, AdapterHintOnlyForOneUsbAdapterAndAMissingPort) {
  auto port = [](const char* path, const char* description, bool usb) {
    platform::SerialPortInfo p;
    p.path = path;
    p.description = description;
    p.usb = usb;
    return p;
  };
  const auto uart = port("/dev/ttyS0", "built-in serial port", false);
  const auto ftdi = port("/dev/ttyUSB0", "FTDI FT232R USB UART", true);
  const auto cp210x = port("/dev/ttyUSB1", "CP2102 USB to UART", true);
  struct Case {
    bool exists;
    std::vector<platform::SerialPortInfo> ports;
    bool hint;
  };
  const Case cases[] = {
      {false, {uart, ftdi}, true}, {true, {uart, ftdi}, false},    {false, {uart}, false},
      {false, {}, false},          {false, {ftdi, cp210x}, false},
  };
  for (const Case& c : cases) {
    const auto hint = AdapterHint(1, "/dev/ttyS0", c.exists, c.ports);
    EXPECT_EQ(hint.has_value(), c.hint) << c.ports.size() << " ports, exists " << c.exists;
  }
  EXPECT_EQ(*AdapterHint(3, "COM3", false, {ftdi}),
            "Com3 (COM3) does not exist; a USB serial adapter is at /dev/ttyUSB0: point Com3 at "
            "it on the Configs tab");
  EXPECT_EQ(PortEntryText(ftdi), "/dev/ttyUSB0  (FTDI FT232R USB UART)");
}

// Tab enters the lock options on the checked one, and the next Tab leaves them: a Space after
// Tab never changes the lock mode. Typing in the buffer view keeps it where it is.
TEST(Window, TabIntoTheLockOptionsAndTypingInTheBuffer) {
  Fixture f;
  QApplication::setActiveWindow(&f.window);
  f.trigger("AT89C20512");
  f.window.programmer().SetLockMode(2);
  f.window.render();
  const auto inGroup = [&](QWidget* w) {
    for (const char* name : {"rbLock0", "rbLock1", "rbLock12", "rbLock123"}) {
      if (w == f.get<QWidget>(name)) return true;
    }
    return false;
  };
  // The widget before the group that Tab stops at.
  QWidget* before = f.get<QWidget>("rbLock0");
  for (int i = 0; i < 1000 && (inGroup(before) || !before->isVisibleTo(&f.window) ||
                               (before->focusPolicy() & Qt::TabFocus) != Qt::TabFocus);
       ++i)
    before = before->previousInFocusChain();
  ASSERT_FALSE(inGroup(before));
  before->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(before, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), f.get<QWidget>("rbLock12"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_EQ(f.window.programmer().state.lockMode, 2);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_FALSE(inGroup(QApplication::focusWidget()));

  f.get<QTabWidget>("PageControl1")->setCurrentIndex(1);
  auto* grid = f.get<QTableView>("HexGrid");
  grid->setCurrentIndex(grid->model()->index(1, 0));
  const int top = grid->verticalScrollBar()->value();
  grid->setFocus();
  QTest::keyClicks(grid, "$00049");
  EXPECT_EQ(grid->verticalScrollBar()->value(), top);
}

// A file dropped on the window loads as Load would; each Com Port entry names the device it
// opens, and so does the status line of a port that would not open; the window is never
// smaller than its form.
TEST(Window, DropsPortPathsAndTheSmallestSize) {
  Fixture f;
  test::TempDir dir;
  const std::string path = WriteFile(dir.file("dropped.hex"), ":0100000042BD\n:00000001FF\n");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
  QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  f.window.drop(&drop);
  EXPECT_EQ(f.window.model().statusText, "Hex File loaded OK");
  EXPECT_EQ(f.window.programmer().buffer[0], 0x42);
  auto* ports = f.get<QComboBox>("cbPort");
  EXPECT_EQ(ports->itemData(0, Qt::ToolTipRole).toString(), "COM1");  // the emulated port's name
  // A port that does not open: the status line says so, and its tip says which device and why.
  f.port.busyPorts = {"COM1"};
  f.trigger("AT89C20512");
  f.trigger("mnuRead");
  auto* status = f.get<QLabel>("StatusBar");
  EXPECT_EQ(status->text(), "Can not Open port COM 1");
  EXPECT_EQ(status->toolTip(), "COM1: Device or resource busy");
  f.port.busyPorts.clear();
  f.trigger("mnuRead");
  EXPECT_EQ(status->text(), "Chip read OK");
  EXPECT_TRUE(status->toolTip().isEmpty());
  EXPECT_FALSE(f.get<QLabel>("StatusAdvice")->isVisible());
  // A silent board: the tip names the device and the port, and what may be wrong.
  f.board.faults().silent = true;
  f.trigger("mnuRead");
  EXPECT_EQ(status->text(), " checksum error Korvo");
  EXPECT_EQ(status->toolTip(),
            "No answer from the board on COM1 (Com1): it may be the wrong port, or the board "
            "has no power, or no cable");
  // The same advice stands on the status line after its text, where a user sees it.
  auto* advice = f.get<QLabel>("StatusAdvice");
  EXPECT_TRUE(advice->isVisible());
  EXPECT_TRUE(advice->text().startsWith("No answer from the board on COM1 (Com1)"));
  EXPECT_GE(advice->x(), status->fontMetrics().horizontalAdvance(status->text()));
  Shot(&f.window, "silent-board");
  f.board.faults().silent = false;
  f.window.resize(300, 200);
  EXPECT_EQ(OuterSize(f.window), QSize(590, 480));
}

// A control of the wrong type is named too, not skipped in silence: a text shown in a button
// would never reach the user.
TEST(Window, TheBindingsCatchAControlOfTheWrongType) {
  QWidget root;
  auto* wrong = new QPushButton(&root);
  wrong->setObjectName("edChecksum");
  ui::ModelView view(&root);
  EXPECT_TRUE(view.unboundNames().contains("edChecksum (a QPushButton)"))
      << view.unboundNames().join(", ").toStdString();
}

// During a Program every control of the window is clicked, even those shown disabled: nothing
// but Cancel may run, and the operation keeps the lock mode, device and image it started with.
TEST(Window, ClicksDuringProgramChangeNothing) {
  Fixture f;
  auto& p = f.window.programmer();
  f.trigger("AT89C20512");
  for (std::uint32_t i = 0; i < 2048; ++i) p.buffer[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const core::ChipBuffer image = p.buffer;
  p.state.dataLength = 2048;
  // Were the gate open, a file dialog, the About box or a menu would wait for the user.
  f.window.chooseOpenFile = [] { return std::optional<std::string>(); };
  f.window.chooseSaveFile = [] { return std::optional<std::pair<std::string, int>>(); };
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [] {
    if (QWidget* w = QApplication::activeModalWidget()) w->close();
    if (QWidget* w = QApplication::activePopupWidget()) w->close();
  });
  closer.start(10);
  bool clicked = false;
  QStringList enabledWhileBusy;
  f.window.onPump = [&] {
    if (clicked || f.window.model().progress.value != 500) return;
    clicked = true;
    for (const char* name : {"rbLock0", "rbLock12", "cbCheckType", "cbPort", "edAdrs_A",
                             "btnMoveAB", "cbFbit0", "Mcs51_lockbit", "sbLockBit"}) {
      if (f.get<QWidget>(name)->isEnabled()) enabledWhileBusy << name;
    }
    for (const char* name : {"mnuClear", "OxFF1", "N0x001", "mnuLoad", "Device1"}) {
      auto* menu = f.window.findChild<QMenu*>(name);
      QAction* a = menu != nullptr ? menu->menuAction() : f.get<QAction>(name);
      if (a->isEnabled()) enabledWhileBusy << name;
    }
    // Enabled by force, so that every handler is reached through its own signal.
    for (auto* w : f.window.findChildren<QWidget*>()) w->setEnabled(true);
    for (auto* a : f.window.findChildren<QAction*>()) a->setEnabled(true);
    for (const ControlSpec& c : FormControls()) {
      auto* w = f.get<QWidget>(c.name);
      if (w->objectName() == "btnCancel") continue;
      if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        b->click();
      } else if (auto* list = qobject_cast<QComboBox*>(w)) {
        emit list->activated(list->count() - 2);
      } else if (auto* edit = qobject_cast<QLineEdit*>(w); edit && !edit->isReadOnly()) {
        emit edit->textEdited("100");
        emit edit->editingFinished();
      }
    }
    for (auto* a : f.window.findChildren<QAction*>()) {
      if (!a->objectName().isEmpty() && a->menu() == nullptr) a->trigger();
    }
  };
  f.trigger("mnuProgram");
  ASSERT_TRUE(clicked);
  EXPECT_TRUE(enabledWhileBusy.isEmpty()) << enabledWhileBusy.join(", ").toStdString();
  EXPECT_EQ(f.get<QLabel>("StatusBar")->text(), "Device Program DATA and LockBit OK");
  EXPECT_EQ(f.board.lockMode(), 0);
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + 2048, f.board.flash().begin()));
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + 2048, p.buffer.begin()));
  EXPECT_EQ(p.state.lockMode, 0);
  EXPECT_EQ(p.state.checksumKind, 0);
  EXPECT_EQ(f.window.model().edDevice, "AT89C2051");
  EXPECT_EQ(p.state.portNumber, 1);
  EXPECT_FALSE(f.window.model().move.visible);
  // Afterwards the controls are usable again and show the model.
  EXPECT_TRUE(f.get<QRadioButton>("rbLock0")->isChecked());
  EXPECT_TRUE(f.get<QWidget>("rbLock12")->isEnabled());
  EXPECT_TRUE(f.window.findChild<QMenu*>("mnuClear")->menuAction()->isEnabled());
  EXPECT_EQ(f.get<QComboBox>("cbCheckType")->currentIndex(), 0);
}

// Stopping the window during a Program, every way a user or the system can, at the 300th byte:
// - closing asks first; on yes the operation ends through Cancel, with its end marker and
//   closing line feeds, and only then does the window close; on no it runs on;
// - a stop signal cancels it through the Cancel path, saves the settings as Exit does and ends
//   the program;
// - a stop signal (logout, shutdown) while the close question is open does not wait for an
//   answer: the question goes, the operation is cancelled, the window quits.
// Each way leaves the board out of the stream: it answers the next command as a board.
TEST(Window, StoppingDuringProgram) {
  enum class Stop {
    CloseAnsweredNo,
    CloseAnsweredYes,
    ExitAnsweredNo,
    ExitAnsweredYes,
    Signal,
    SignalWhileAsking
  };
  struct Case {
    const char* name;
    Stop stop;
    core::Result result;
    int asked;  // the close question answered by the test
    int quits;  // ends through the stop signal
  };
  const Case cases[] = {
      {"close, no", Stop::CloseAnsweredNo, core::Result::Succeeded, 1, 0},
      {"close, yes", Stop::CloseAnsweredYes, core::Result::Cancelled, 1, 0},
      // File > Exit (Ctrl+X) asks as the title bar's close button does; yes ends the program
      // once the operation has ended with its closing sequence.
      {"exit, no", Stop::ExitAnsweredNo, core::Result::Succeeded, 1, 0},
      {"exit, yes", Stop::ExitAnsweredYes, core::Result::Cancelled, 1, 1},
      {"stop signal", Stop::Signal, core::Result::Cancelled, 0, 1},
      {"stop signal while asking", Stop::SignalWhileAsking, core::Result::Cancelled, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = (dir.path() / "Ostrel.reg").string();
    Fixture f(path);
    auto& p = f.window.programmer();
    std::atomic<int> stop{0};
    f.window.watchStopFlag(&stop);
    int quits = 0, asked = 0;
    f.window.quit = [&] { ++quits; };
    const bool exits = c.stop == Stop::ExitAnsweredNo || c.stop == Stop::ExitAnsweredYes;
    if (exits || c.stop == Stop::CloseAnsweredNo || c.stop == Stop::CloseAnsweredYes) {
      f.window.confirmCancelOnClose = [&] {
        ++asked;
        return c.stop == Stop::CloseAnsweredYes || c.stop == Stop::ExitAnsweredYes;
      };
    }
    f.trigger("AT89C20512");
    p.state.dataLength = 2048;
    bool visibleAfterClose = false, answeredByFallback = false, done = false;
    f.window.onPump = [&] {
      if (f.window.model().progress.value != 300 || done) return;
      done = true;
      if (c.stop == Stop::Signal || c.stop == Stop::SignalWhileAsking) stop = SIGTERM;
      if (c.stop == Stop::Signal) return;
      if (exits) {
        EXPECT_TRUE(f.get<QAction>("mnuExit")->isEnabled());
        f.trigger("mnuExit");
        return;
      }
      if (c.stop == Stop::SignalWhileAsking) {
        // Only if nothing else closes the question: a generous fallback, so that the test ends.
        QTimer::singleShot(20000, [&] {
          if (QWidget* modal = QApplication::activeModalWidget()) {
            answeredByFallback = true;
            modal->close();
          }
        });
      }
      f.window.close();  // the question opens (the test's, or the real one)
      visibleAfterClose = f.window.isVisible();
    };
    f.trigger("mnuProgram");
    EXPECT_EQ(p.outcome.result, c.result);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(quits, c.quits);
    EXPECT_FALSE(answeredByFallback);
    if (c.asked > 0 && !exits) {
      EXPECT_TRUE(visibleAfterClose);  // the window waited for the operation's end
      EXPECT_EQ(f.window.isVisible(), c.stop == Stop::CloseAnsweredNo);
    }
    if (c.stop == Stop::Signal) {
      EXPECT_EQ(settings::SettingsFile(path).Load().ReadString("DEVICE").value, "AT89C2051");
    }
    f.window.onPump = nullptr;
    f.window.commands().ReadId();
    EXPECT_EQ(f.window.model().idPanel.edDeviceName, " AT89C2051");
  }
}

// The window program's own serial port and clock against a board on a real line: the emulator
// on a pseudo-terminal, or on COM1 under Wine. Runs when VANTORELLE_TEST_PORT names the device
// and VANTORELLE_TEST_FLASH the emulator's flash file; Ctrl+R reads the AT89C52 and the buffer
// must be that flash. Prints how long the read took (the window benchmark compares them).
TEST(WindowOnALine, CtrlRReadsTheBoard) {
  const char* device = std::getenv("VANTORELLE_TEST_PORT");
  const char* flashFile = std::getenv("VANTORELLE_TEST_FLASH");
  if (device == nullptr || flashFile == nullptr) {
    GTEST_SKIP() << "VANTORELLE_TEST_PORT and VANTORELLE_TEST_FLASH name no board";
  }
  std::ifstream in(flashFile, std::ios::binary);
  const std::string flash((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(flash.size(), 8192u);
  platform::SteadyClock clock;
  platform::SystemSerialPort port;
  link::PortMap names;
  names.point("COM1", device);
  TfrmEprom window(clock, {port, &names}, std::string());
  window.show();
  window.findChild<QAction*>("AT89C522")->trigger();
  window.activateWindow();
  QApplication::setActiveWindow(&window);
  const auto start = std::chrono::steady_clock::now();
  QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  EXPECT_EQ(window.findChild<QLabel*>("StatusBar")->text(), "Chip read OK");
  const auto& p = window.programmer();
  ASSERT_EQ(p.state.dataLength, 8192u);
  EXPECT_EQ(std::string(p.buffer.begin(), p.buffer.begin() + 8192), flash.substr(0, 8192));
  std::printf("window read of 8192 bytes: %lld ms\n", static_cast<long long>(ms));
}

// An empty caption is an empty title, not the application's name.
TEST(Window, EmptyCaptionIsAnEmptyTitle) {
  Fixture f;
  f.window.model().caption.clear();
  f.window.render();
  EXPECT_TRUE(f.window.windowTitle().trimmed().isEmpty());
  if (QWindow* handle = f.window.windowHandle()) {
    EXPECT_TRUE(handle->title().trimmed().isEmpty());
  }
}

// Nothing a window test does reaches the user's own configuration.
TEST(Window, TestsKeepTheirConfigurationInTheBuildTree) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps it in the user's profile: the tests run in a Wine prefix of "
                  "their own";
#endif
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  EXPECT_TRUE(config.startsWith(QString::fromUtf8(VANTORELLE_TEST_HOME))) << config.toStdString();
}

TEST(Window, AboutBoxIsModalAndClosesWithEnter) {
  Fixture f;
  bool wasModal = false;
  QTimer::singleShot(0, [&] {
    QWidget* about = QApplication::activeModalWidget();
    wasModal = about != nullptr && about->objectName() == "MenuAbout";
    if (about != nullptr) {
      Shot(about, "about-box");
      QTest::keyClick(about, Qt::Key_Return);
    }
  });
  f.trigger("About1");
  EXPECT_TRUE(wasModal);
  EXPECT_FALSE(f.window.about()->isVisible());
  EXPECT_EQ(f.window.about()->findChild<QLineEdit*>("Edit1")->text(), "  Version 0.5");
}

}  // namespace
}  // namespace vantorelle::ui

int main(int argc, char** argv) {
#ifndef _WIN32
  // A home of the tests' own: the file dialogs write their history into the configuration
  // folder, which must not be the user's.
  const QByteArray home(VANTORELLE_TEST_HOME);
  std::filesystem::create_directories(home.toStdString());
  qputenv("HOME", home);
  qputenv("XDG_CONFIG_HOME", home + "/.config");
  qputenv("XDG_CACHE_HOME", home + "/.cache");
  qputenv("XDG_DATA_HOME", home + "/.local/share");
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
#endif
  // On Windows the system's own platform plugin shows the windows. The file dialogs are the
  // toolkit's own, whose controls a test can reach (the system's are separate windows).
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  QApplication app(argc, argv);
  vantorelle::ui::ConfigureApplication();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
