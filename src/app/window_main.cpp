// vantorelle: the window program.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/programmer_state.h"
#include "platform/port_names.h"
#include "platform/settings_location.h"
#include "platform/steady_clock.h"
#include "platform/stream_note.h"
#include "platform/system_serial_port.h"
#include "platform/terminal.h"
#include "ui/application.h"
#include "ui/main_window.h"

namespace {

// The signal that asked the program to end (SIGTERM, SIGINT, SIGHUP), or 0; the window looks
// at it in its event pump and on a timer.
std::atomic<int> gStopSignal{0};
void OnStopSignal(int signal) {
  gStopSignal.store(signal);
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
  vantorelle::platform::SystemSerialPort port;
  vantorelle::link::PortMap names = vantorelle::platform::SystemPortMap(&portNames);
  vantorelle::platform::DeviceStreamNotes notes;
  vantorelle::ui::TfrmEprom window(clock, {port, &names, &notes},
                                   vantorelle::platform::WindowSettingsPlace());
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
  if (stationArgs.station) {
    QTimer::singleShot(0, &window, [&window, args = *stationArgs.station] {
      if (auto failure = window.openStation(args, true))
        window.showError(QString::fromStdString(failure->detail));
    });
  } else if (const auto file = vantorelle::ui::FileToLoad(argc, argv)) {
    QTimer::singleShot(0, &window, [&window, path = *file] { window.loadAtStart(path); });
  }
  const int status = QApplication::exec();
  // Ended by a signal: the status says so, as for any program a signal ends.
  if (const int signal = gStopSignal.load()) return 128 + signal;
  return status;
}
