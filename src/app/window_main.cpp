// vantorelle: the window program.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/programmer_state.h"
#include "platform/settings_location.h"
#include "platform/steady_clock.h"
#include "platform/terminal.h"
#include "platform/window_serial_port.h"
#include "ui/application.h"
#include "ui/main_window.h"

namespace {

// The signal that asked the program to end (SIGTERM, SIGINT, SIGHUP), or 0; the window looks
// at it in its event pump and on a timer.
std::atomic<int> gStopSignal{0};
void OnStopSignal(int signal) {
  gStopSignal.store(signal);
}

#ifndef _WIN32
// Whether the toolkit has somewhere to show the window: a display, or a platform plugin
// chosen by the environment or by -platform.
bool HasDisplay(int argc, char** argv) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return true;
  }
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "-platform") return true;
  }
  return false;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (const auto exit = vantorelle::ui::AnswerWithoutDisplay(argc, argv, VANTORELLE_VERSION))
    return *exit;
#ifndef _WIN32
  if (!HasDisplay(argc, argv)) {
    std::fputs(
        "vantorelle: no display: the window needs a desktop session (or Xvfb: xvfb-run "
        "vantorelle); vantorelle-cli works without one\n",
        stderr);
    return 1;
  }
#endif
#ifndef _WIN32
  // A save that meets the file-size limit or a closed pipe fails with an error message and
  // removes its temporary file, instead of the program being killed halfway through.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
#endif
  QApplication app(argc, argv);
  vantorelle::ui::ConfigureApplication();
  // The port names COM1..COM4 may be pointed elsewhere by string values of the same name.
  std::string warning;
  const vantorelle::settings::SettingsStore portNames =
      vantorelle::platform::LoadStoredSettings(&warning);
  if (!warning.empty()) std::fprintf(stderr, "vantorelle: %s\n", warning.c_str());
  vantorelle::platform::SteadyClock clock;
  vantorelle::platform::WindowSerialPort port(&portNames);
  vantorelle::ui::TfrmEprom window(clock, port, vantorelle::platform::WindowSettingsPlace());
  // A slow link (a Bluetooth or network serial port) needs a longer read time-out than 50 ms.
  if (const char* ms = std::getenv("VANTORELLE_TIMEOUT_MS")) {
    const int value = std::atoi(ms);
    if (value >= 1 && value <= 60000) window.link().setReadTimeout(value);
  }
  window.watchStopFlag(&gStopSignal);
  vantorelle::platform::InstallStopHandler(OnStopSignal);
  window.show();
  if (window.startupError()) {
    QTimer::singleShot(0, &window, [&window] {
      window.showError(QString::fromStdString(*window.startupError()));
    });
  }
  if (const auto file = vantorelle::ui::FileToLoad(argc, argv)) {
    QTimer::singleShot(0, &window, [&window, path = *file] { window.loadAtStart(path); });
  }
  const int status = QApplication::exec();
  // Ended by a signal: the status says so, as for any program a signal ends.
  if (const int signal = gStopSignal.load()) return 128 + signal;
  return status;
}
