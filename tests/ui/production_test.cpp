// The production view as an operator drives it, against emulated boards: a signed job on
// several sockets, started with Enter or one socket alone, the tiles, the counters, the log's
// rows and the numbers in the chips; an empty socket; a stop; a job the station refuses.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "core/clock.h"
#include "line/crypto.h"
#include "line/job.h"
#include "line/line_database.h"
#include "sim/board_emulator.h"
#include "sim/emulated_port.h"
#include "support/temp_dir.h"
#include "ui/main_window.h"
#include "ui/production_view.h"

namespace vantorelle::ui {
namespace {

// A port in front of an emulated one that holds the line still after a number of bytes sent,
// until the test lets it go: a chip caught in the middle of its run.
class GatedPort : public link::SerialPort {
 public:
  GatedPort(std::unique_ptr<link::SerialPort> inner, std::size_t holdAfter)
      : inner_(std::move(inner)), holdAfter_(holdAfter) {}
  std::optional<core::Failure> open(const std::string& path) override { return inner_->open(path); }
  std::string configure(std::int32_t ms) override { return inner_->configure(ms); }
  void restoreLineState() override { inner_->restoreLineState(); }
  void sendByte(std::uint8_t byte) override {
    if (++sent_ == holdAfter_) {
      std::unique_lock lock(mutex_);
      held_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
    }
    inner_->sendByte(byte);
  }
  std::optional<std::uint8_t> readByte() override { return inner_->readByte(); }
  void close() override { inner_->close(); }
  std::size_t discardInput() override { return inner_->discardInput(); }
  void waitUntilHeld() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return held_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::unique_ptr<link::SerialPort> inner_;
  std::size_t holdAfter_, sent_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false, released_ = false;
};

// A signed job for an AT89C2051 with a serial rule and a log, in a folder of its own, and the
// boards of a station's sockets.
struct Station {
  explicit Station(std::size_t sockets, bool namesRequired = false,
                   std::optional<std::uint64_t> quantity = std::nullopt) {
    image.resize(2048);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 + 3);
    std::ofstream(dir.file("fw.bin"), std::ios::binary).write(image.data(), 2048);
    line::Job job;
    job.path = dir.file("line.json");
    job.name = "controller";
    job.version = "3";
    job.chip = "AT89C2051";
    job.imagePath = "fw.bin";
    job.imageSha256 = line::Sha256Hex(image);
    job.erase = true;
    line::SerialRule rule;
    rule.field = *line::ParseSerialField("0x7F0,2");
    rule.first = 500;
    rule.series = "S";
    job.serial = rule;
    job.log = "line.csv";
    job.requiresOperator = job.requiresLot = namesRequired;
    job.quantity = quantity;
    keys = *line::GenerateKeyPair();
    job.content = line::JobContent(job);
    job.signatures = {
        line::Job::Signature{keys.publicKey, *line::Sign(job.content, keys.secretKey)}};
    std::ofstream(job.path) << line::JobText(job);
    for (std::size_t i = 0; i < sockets; ++i)
      boards.push_back(std::make_unique<sim::BoardEmulator>());
  }

  // The production run over the boards, as the window's main builds it over the system's ports.
  std::unique_ptr<ProductionRun> Run(std::string* refusal = nullptr) {
    auto job = OpenProductionJob(dir.file("line.json"), keys.publicKey, dir.path().string());
    if (!job) {
      if (refusal != nullptr) *refusal = job.failure().detail;
      return nullptr;
    }
    StationChoices choices;
    for (std::size_t i = 0; i < boards.size(); ++i)
      choices.ports.push_back("socket" + std::to_string(i));
    choices.station = "S1";
    choices.operatorName = "ann";
    choices.lot = "L7";
    auto lines = [this](const std::string& port) {
      const std::size_t i = std::stoul(port.substr(6));
      auto clock = std::make_unique<core::VirtualClock>();
      std::unique_ptr<link::SerialPort> serial =
          std::make_unique<sim::EmulatedPort>(*clock, *boards[i]);
      if (gate && gateSocket == i) {
        auto gated = std::make_unique<GatedPort>(std::move(serial), gateAfter);
        gatePort = gated.get();
        serial = std::move(gated);
      }
      return ProductionRun::Line{std::move(clock), std::move(serial)};
    };
    auto run =
        std::make_unique<ProductionRun>(std::move(*job), choices, lines, ProductionRun::Newsfeed{});
    if (auto failure = run->open()) {
      if (refusal != nullptr) *refusal = failure->detail;
      return nullptr;
    }
    return run;
  }

  // Waits until the gated socket's chip is held in its stream, then lets it go on once the
  // test has asked the run to stop, on a thread of its own (the stop waits for the chip).
  std::thread ReleaseOnceHeld(const ProductionRun& run) {
    gatePort->waitUntilHeld();
    return std::thread([this, &run] {
      while (!run.stopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      gatePort->release();
    });
  }

  test::TempDir dir;
  std::string image;
  line::KeyPair keys;
  std::vector<std::unique_ptr<sim::BoardEmulator>> boards;
  bool gate = false;
  std::size_t gateSocket = 0, gateAfter = 0;
  GatedPort* gatePort = nullptr;
};

// A window showing the view, as an operator meets it.
struct Screen {
  explicit Screen(std::unique_ptr<ProductionRun> run) : window(clock, port, std::string()) {
    window.show();
    window.openProduction(std::move(run));
    view = window.production();
    QApplication::setActiveWindow(&window);
    view->setFocus();
  }
  QString text(const char* name) { return view->findChild<QLabel*>(name)->text(); }
  QString tileState(int socket) {
    auto* tile = view->findChild<QFrame*>(QString("socketTile%1").arg(socket));
    return tile->findChild<QLabel*>("socketState")->text();
  }
  QString tileDetail(int socket) {
    auto* tile = view->findChild<QFrame*>(QString("socketTile%1").arg(socket));
    return tile->findChild<QLabel*>("socketDetail")->text();
  }
  // Until every socket has stopped and its news are shown.
  void settle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (view->run().anyWorking() && std::chrono::steady_clock::now() < deadline) QTest::qWait(5);
    ProductionView::takeNews();
    QApplication::processEvents();
  }

  core::VirtualClock clock;
  sim::BoardEmulator board;
  sim::EmulatedPort port{clock, board};
  TfrmEprom window;
  ProductionView* view = nullptr;
};

#define SKIP_WITHOUT_JOBS() \
  if (!line::CryptoAvailable()) GTEST_SKIP() << "this build has no job files"

TEST(Production, EnterRunsEverySocketAndTheRecordsAreTheLines) {
  SKIP_WITHOUT_JOBS();
  Station station(2);
  station.boards[1]->faults().refuseByte = 16;
  Screen screen(station.Run());
  EXPECT_EQ(screen.view->objectName(), "productionView");
  EXPECT_TRUE(screen.text("jobText").startsWith("Job controller version 3  ("))
      << screen.text("jobText").toStdString();
  QTest::keyClick(screen.view, Qt::Key_Return);
  screen.settle();
  EXPECT_EQ(screen.tileState(1), "GOOD");
  EXPECT_EQ(screen.tileState(2), "FAILED");
  EXPECT_TRUE(screen.tileDetail(2).contains("byte refused at 0x000010"))
      << screen.tileDetail(2).toStdString();
  EXPECT_EQ(screen.text("goodCount"), "Good 1");
  EXPECT_EQ(screen.text("failedCount"), "Failed 1");
  EXPECT_EQ(screen.text("yieldText"), "Yield 50.0 %");
  EXPECT_EQ(screen.view->findChild<QListWidget*>("lastFailures")->count(), 1);
  // The good chip holds the image with its number; its tile names the number.
  const auto& flash = station.boards[0]->flash();
  const std::uint64_t number = flash[0x7F0] | flash[0x7F1] << 8;
  EXPECT_TRUE(number == 500 || number == 501) << number;
  EXPECT_EQ(screen.tileDetail(1), QString("serial number %1").arg(number));
  EXPECT_EQ(std::string(flash.begin(), flash.begin() + 0x7F0), station.image.substr(0, 0x7F0));
  // One row per chip, as vantorelle-cli run writes them.
  const std::string log = test::Slurp(station.dir.file("line.csv"));
  EXPECT_NE(log.find(",AT89C2051,1E21FF,"), std::string::npos) << log;
  EXPECT_NE(log.find(",failed,"), std::string::npos) << log;
  EXPECT_NE(log.find("," + std::to_string(number) + ",none,S1,ann,L7,"), std::string::npos) << log;
  EXPECT_NE(log.find(",byte-refused,S1,ann,L7,"), std::string::npos) << log;
}

TEST(Production, AKeyRunsOneSocketAlone) {
  SKIP_WITHOUT_JOBS();
  Station station(2);
  Screen screen(station.Run());
  QTest::keyClick(screen.view, Qt::Key_2);
  screen.settle();
  EXPECT_EQ(screen.tileState(1), "READY");
  EXPECT_EQ(screen.tileState(2), "GOOD");
  EXPECT_EQ(screen.tileDetail(2), "serial number 500");
  // The tile's own button does the same for the other socket, which takes the next number.
  screen.view->findChild<QPushButton*>("socketStart1")->click();
  screen.settle();
  EXPECT_EQ(screen.tileDetail(1), "serial number 501");
  EXPECT_EQ(screen.text("goodCount"), "Good 2");
}

// A job of one good chip on two sockets: one chip is made, the other socket is left untouched
// and says so, and the run ends as a finished one, with one row.
TEST(Production, AQuantityReachedEndsTheRunAsDone) {
  SKIP_WITHOUT_JOBS();
  Station station(2, false, 1);
  Screen screen(station.Run());
  QTest::keyClick(screen.view, Qt::Key_Return);
  screen.settle();
  const QString states = screen.tileState(1) + " " + screen.tileState(2);
  EXPECT_TRUE(states == "GOOD DONE" || states == "DONE GOOD") << states.toStdString();
  EXPECT_EQ(screen.text("productionNotice"),
            "The job is done: the job's quantity is reached: 1 of 1 good chips are made or in a "
            "socket now.");
  EXPECT_EQ(screen.text("goodCount"), "Good 1");
  EXPECT_EQ(screen.text("failedCount"), "Failed 0");
  const std::string log = test::Slurp(station.dir.file("line.csv"));
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  // The serial file counts the good chip for the job.
  EXPECT_NE(test::Slurp(station.dir.file("S.next")).find(" 1 good 1 held\n"), std::string::npos)
      << test::Slurp(station.dir.file("S.next"));
}

TEST(Production, AJobThatNeedsTheOperatorStartsNothingWithoutOne) {
  SKIP_WITHOUT_JOBS();
  Station station(1, true);
  Screen screen(station.Run());
  auto* operatorField = screen.view->findChild<QLineEdit*>("operatorField");
  operatorField->clear();
  QTest::keyClick(screen.view, Qt::Key_Return);
  screen.settle();
  EXPECT_EQ(screen.tileState(1), "READY");
  EXPECT_TRUE(screen.text("productionNotice").startsWith("The job needs the operator"))
      << screen.text("productionNotice").toStdString();
  // A scanner types the name and presses Enter; Enter then starts the sockets.
  QTest::keyClicks(operatorField, "bob");
  QTest::keyClick(operatorField, Qt::Key_Return);
  QTest::keyClick(screen.view, Qt::Key_Return);
  screen.settle();
  EXPECT_EQ(screen.tileState(1), "GOOD");
  EXPECT_NE(test::Slurp(station.dir.file("line.csv")).find(",S1,bob,L7,"), std::string::npos);
}

TEST(Production, AnEmptySocketTakesNoNumberAndCountsNothing) {
  SKIP_WITHOUT_JOBS();
  Station station(2);
  station.boards[1]->signature = "FFFFFF";
  Screen screen(station.Run());
  screen.view->findChild<QPushButton*>("startButton")->click();
  screen.settle();
  EXPECT_EQ(screen.tileState(1), "GOOD");
  EXPECT_EQ(screen.tileState(2), "EMPTY");
  EXPECT_EQ(screen.tileDetail(1), "serial number 500");
  EXPECT_EQ(screen.text("failedCount"), "Failed 0");
  EXPECT_EQ(screen.text("yieldText"), "Yield 100.0 %");
  const std::string log = test::Slurp(station.dir.file("line.csv"));
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;  // the header and one chip
  screen.view->run().finish();
  EXPECT_EQ(test::Slurp(station.dir.file("S.next")).substr(0, 3), "501");
}

TEST(Production, EscapeStopsTheChipInTheMiddleAndSaysWhatItLeft) {
  SKIP_WITHOUT_JOBS();
  Station station(1);
  station.gate = true;
  station.gateAfter = 600;  // inside the programming stream, past the erase
  Screen screen(station.Run());
  QTest::keyClick(screen.view, Qt::Key_Space);
  std::thread let = station.ReleaseOnceHeld(screen.view->run());
  QTest::keyClick(screen.view, Qt::Key_Escape);
  let.join();
  screen.settle();
  EXPECT_EQ(screen.tileState(1), "FAILED");
  EXPECT_TRUE(
      screen.tileDetail(1).startsWith("stopped: the chip is only partly written; run it again"))
      << screen.tileDetail(1).toStdString();
  const std::string log = test::Slurp(station.dir.file("line.csv"));
  EXPECT_NE(log.find(",cancelled,"), std::string::npos) << log;
  EXPECT_NE(log.find(",stopped-partly-written,"), std::string::npos) << log;
}

TEST(Production, ClosingTheWindowStopsTheRunFirst) {
  SKIP_WITHOUT_JOBS();
  Station station(1);
  station.gate = true;
  station.gateAfter = 600;
  Screen screen(station.Run());
  QTest::keyClick(screen.view, Qt::Key_Return);
  std::thread let = station.ReleaseOnceHeld(screen.view->run());
  screen.window.close();
  let.join();
  EXPECT_FALSE(screen.view->run().anyWorking());
  EXPECT_NE(test::Slurp(station.dir.file("line.csv")).find(",stopped-partly-written,"),
            std::string::npos);
}

TEST(Production, AJobTheStationRefusesOpensNothing) {
  SKIP_WITHOUT_JOBS();
  struct Case {
    const char* name;
    std::function<void(Station&)> spoil;
    const char* refusal;
  };
  const Case cases[] = {
      {"changed after it was signed",
       [](Station& s) {
         std::string text = test::Slurp(s.dir.file("line.json"));
         text.replace(text.find("\"3\""), 3, "\"4\"");
         std::ofstream(s.dir.file("line.json")) << text;
       },
       "is refused: it was changed after it was signed"},
      {"another image", [](Station& s) { std::ofstream(s.dir.file("fw.bin")) << "other"; },
       "the image is not the one the job was made for; nothing was run"},
      {"no job", [](Station& s) { std::filesystem::remove(s.dir.file("line.json")); },
       "nothing was run"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Station station(1);
    c.spoil(station);
    std::string refusal;
    EXPECT_EQ(station.Run(&refusal), nullptr);
    EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
    EXPECT_EQ(station.boards[0]->lastDeviceCommand(), "") << "a board was touched";
  }
}

}  // namespace
}  // namespace vantorelle::ui

namespace vantorelle::ui {
namespace {

// File > Production opens a job on the station the last --job named, remembered in the
// settings; a job it refuses is shown in full and opens nothing.
TEST(Production, FileProductionOpensAJobOnTheRememberedStation) {
  SKIP_WITHOUT_JOBS();
  Station station(2);
  const std::string settings = station.dir.file("settings.reg");
  core::VirtualClock clock;
  sim::BoardEmulator board;
  sim::EmulatedPort port{clock, board};
  {
    TfrmEprom first(clock, port, settings);
    StationArguments a;
    a.job = station.dir.file("line.json");
    a.ports = {"/dev/null", "/dev/zero"};
    a.station = "S9";
    a.trust = station.keys.publicKey;
    ASSERT_FALSE(first.openStation(a, true));
    first.close();
  }
  TfrmEprom window(clock, port, settings);
  QString shown;
  window.showError = [&shown](const QString& text) { shown = text; };
  std::string chosen = station.dir.file("line.json");
  window.chooseJobFile = [&chosen] { return std::optional(chosen); };
  window.show();
  window.findChild<QAction*>("mnuProduction")->trigger();
  ASSERT_NE(window.production(), nullptr) << shown.toStdString();
  EXPECT_EQ(window.production()->run().choices().ports,
            (std::vector<std::string>{"/dev/null", "/dev/zero"}));
  EXPECT_EQ(window.production()->run().choices().station, "S9");
  EXPECT_FALSE(window.menuBar()->isVisible());

  TfrmEprom other(clock, port, settings);
  other.showError = [&shown](const QString& text) { shown = text; };
  std::ofstream(station.dir.file("fw.bin")) << "another image";
  other.chooseJobFile = [&chosen] { return std::optional(chosen); };
  other.findChild<QAction*>("mnuProduction")->trigger();
  EXPECT_EQ(other.production(), nullptr);
  EXPECT_TRUE(shown.contains("the image is not the one the job was made for; nothing was run"))
      << shown.toStdString();
}

}  // namespace
}  // namespace vantorelle::ui

namespace vantorelle::ui {
namespace {

// A station of a line in the window: its chips' numbers from the line's database and their
// rows in it, as vantorelle-cli run writes them. Runs when VANTORELLE_TEST_DB_OWNER and
// VANTORELLE_TEST_DB_STATION name a server's owner and a station's login "s1"
// (e2e/window_station.sh starts one).
TEST(ProductionOnALine, TheRowsAndNumbersAreTheLinesDatabases) {
  SKIP_WITHOUT_JOBS();
  const char* owner = std::getenv("VANTORELLE_TEST_DB_OWNER");
  const char* login = std::getenv("VANTORELLE_TEST_DB_STATION");
  if (owner == nullptr || login == nullptr) GTEST_SKIP() << "no line's database named";
  Station station(2);
  station.boards[1]->faults().refuseByte = 16;
  {
    line::LineDatabase db;
    auto failure = db.connect(owner);
    if (!failure) failure = db.setup();
    if (!failure) failure = db.addStation("s1", "s1", 2);
    ASSERT_FALSE(failure) << failure->detail;
    line::SeriesRule rule;
    rule.name = "S";
    rule.field = line::ParseSerialField("0x7F0,2");
    rule.first = 500;
    rule.last = line::LargestSerial(*rule.field);
    failure = db.addSeries(rule);
    ASSERT_FALSE(failure) << failure->detail;
  }
  // The job's serial file must not be where the numbers come from.
  std::ofstream(station.dir.file("S.next")) << "9000\n";
  auto job = OpenProductionJob(station.dir.file("line.json"), station.keys.publicKey,
                               station.dir.path().string());
  ASSERT_TRUE(job) << job.failure().detail;
  StationChoices choices;
  choices.ports = {"socket0", "socket1"};
  choices.station = "s1";
  choices.operatorName = "ann";
  choices.lot = "L9";
  choices.db = login;
  auto run = std::make_unique<ProductionRun>(
      std::move(*job), choices,
      [&station](const std::string& port) {
        auto clock = std::make_unique<core::VirtualClock>();
        auto serial =
            std::make_unique<sim::EmulatedPort>(*clock, *station.boards[port.back() - '0']);
        return ProductionRun::Line{std::move(clock), std::move(serial)};
      },
      ProductionRun::Newsfeed{});
  ASSERT_FALSE(run->open());
  Screen screen(std::move(run));
  QTest::keyClick(screen.view, Qt::Key_Return);
  screen.settle();
  EXPECT_EQ(screen.tileState(1), "GOOD");
  EXPECT_EQ(screen.tileState(2), "FAILED");
  const auto& flash = station.boards[0]->flash();
  const std::uint64_t number = flash[0x7F0] | flash[0x7F1] << 8;
  EXPECT_TRUE(number == 500 || number == 501) << number;
  screen.window.close();
  line::LineDatabase db;
  const auto unconnected = db.connect(owner);
  ASSERT_FALSE(unconnected) << unconnected->detail;
  line::LineDatabase::Filter lot;
  lot.lot = "L9";
  const auto rows = db.logRows(lot);
  ASSERT_TRUE(rows) << rows.failure().detail;
  ASSERT_EQ(rows->size(), 2u);
  for (const line::LogEntry& e : *rows) {
    EXPECT_EQ(e.station, "s1");
    EXPECT_EQ(e.operatorName, "ann");
    if (e.result == "ok") {
      EXPECT_EQ(e.serial, number);
      EXPECT_EQ(e.cause, "none");
    } else {
      EXPECT_EQ(e.cause, "byte-refused");
      EXPECT_FALSE(e.serial);
    }
  }
  EXPECT_EQ(test::Slurp(station.dir.file("S.next")), "9000\n") << "the serial file was used";
}

}  // namespace
}  // namespace vantorelle::ui
