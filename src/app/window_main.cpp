// vantorelle: the window program.
#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/failure.h"
#include "core/programmer_state.h"
#include "line/line_database.h"
#include "platform/port_names.h"
#include "platform/settings_location.h"
#include "platform/steady_clock.h"
#include "platform/system_serial_port.h"
#include "platform/terminal.h"
#include "ui/application.h"
#include "ui/main_window.h"
#include "ui/production_run.h"

namespace {

// The signal that asked the program to end (SIGTERM, SIGINT, SIGHUP), or 0; the window looks
// at it in its event pump and on a timer.
std::atomic<int> gStopSignal{0};
void OnStopSignal(int signal) {
  gStopSignal.store(signal);
}

// The sockets' lines: the system's serial port on each device, on the steady clock.
vantorelle::ui::ProductionRun::Line SocketLine(const std::string& port) {
  auto serial = std::make_unique<vantorelle::platform::SystemSerialPort>();
  serial->overridePath("COM1", vantorelle::platform::DeviceOfGivenName(port));
  return {std::make_unique<vantorelle::platform::SteadyClock>(), std::move(serial)};
}

// Opens the job for the station and shows the production view; why not, when it cannot.
std::optional<vantorelle::core::Failure> OpenStation(vantorelle::ui::TfrmEprom& window,
                                                     const vantorelle::ui::StationArguments& a,
                                                     const std::string& copyFolder) {
  using namespace vantorelle;
  if (a.db && line::HasPassword(*a.db))
    return core::Failure{
        "--db carries a password, which the process list would show: put it in ~/.pgpass "
        "(or PGPASSFILE), or use a certificate"};
  if (a.db && a.station.empty())
    return core::Failure{"--db needs --station NAME: a station settles its own numbers"};
  auto job = ui::OpenProductionJob(a.job, a.trust, copyFolder);
  if (!job) return job.failure();
  ui::StationChoices choices;
  choices.ports = a.ports;
  choices.station = a.station;
  choices.operatorName = a.operatorName;
  choices.lot = a.lot;
  choices.db = a.db;
  auto run = std::make_unique<ui::ProductionRun>(std::move(*job), std::move(choices), SocketLine,
                                                 ui::ProductionRun::Newsfeed{});
  if (auto failure = run->open()) return failure;
  window.openProduction(std::move(run));
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto exit = vantorelle::ui::AnswerWithoutDisplay(argc, argv, VANTORELLE_VERSION))
    return *exit;
  if (!vantorelle::platform::DisplayAvailable(argc, argv)) {
    std::fputs(
        "vantorelle: no display: the window needs a desktop session (or Xvfb: xvfb-run "
        "vantorelle); vantorelle-cli works without one\n",
        stderr);
    return 1;
  }
  // Every signal choice in one place: a stop request ends the running operation, and a save
  // that meets the file-size limit or a closed pipe fails with an error message and removes its
  // temporary file, instead of the program being killed halfway through.
  vantorelle::platform::InstallStopHandler(OnStopSignal);
  QApplication app(argc, argv);
  vantorelle::ui::ConfigureApplication();
  // The port names COM1..COM4 may be pointed elsewhere by string values of the same name.
  std::string warning;
  const vantorelle::settings::SettingsStore portNames =
      vantorelle::platform::LoadStoredSettings(&warning);
  if (!warning.empty()) std::fprintf(stderr, "vantorelle: %s\n", warning.c_str());
  vantorelle::platform::SteadyClock clock;
  vantorelle::platform::SystemSerialPort port(&portNames);
  vantorelle::ui::TfrmEprom window(clock, port, vantorelle::platform::WindowSettingsPlace());
  // A slow link (a Bluetooth or network serial port) needs a longer read time-out than 50 ms.
  if (const char* ms = std::getenv("VANTORELLE_TIMEOUT_MS")) {
    const int value = std::atoi(ms);
    if (value >= 1 && value <= 60000) window.link().setReadTimeout(value);
  }
  window.watchStopFlag(&gStopSignal);
  window.show();
  if (window.startupError()) {
    QTimer::singleShot(0, &window, [&window] {
      window.showError(QString::fromStdString(*window.startupError()));
    });
  }
  // A station: the job is checked before any board is touched; a refusal is shown in full and
  // the window stays as it is.
  const auto stationArgs = vantorelle::ui::ReadStationArguments(argc, argv);
  if (!stationArgs.error.empty()) {
    std::fprintf(stderr, "vantorelle: %s\n", stationArgs.error.c_str());
    return 2;
  }
  QTemporaryDir imageCopies;
  if (stationArgs.station) {
    QTimer::singleShot(0, &window, [&window, &imageCopies, args = *stationArgs.station] {
      auto failure = OpenStation(window, args, imageCopies.path().toStdString());
      if (failure) window.showError(QString::fromStdString(failure->detail));
    });
  } else if (const auto file = vantorelle::ui::FileToLoad(argc, argv)) {
    QTimer::singleShot(0, &window, [&window, path = *file] { window.loadAtStart(path); });
  }
  const int status = QApplication::exec();
  // Ended by a signal: the status says so, as for any program a signal ends.
  if (const int signal = gStopSignal.load()) return 128 + signal;
  return status;
}
