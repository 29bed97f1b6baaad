// A chip read through the window with the real per-byte event pump against the same read with
// a pump that does nothing, in one run; and the window's start-up time to its first paint.
// usage: window_read_bench TTY [DEVICE-ACTION]   (a vantorelle-board-sim pseudo-terminal; the
// device menu entry, AT89S532 by default)
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/steady_clock.h"
#include "platform/system_serial_port.h"
#include "ui/main_window.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  const char* device = argc == 3 ? argv[2] : "AT89S532";
  QElapsedTimer startup;
  startup.start();
  QApplication app(argc, argv);
  vantorelle::platform::SteadyClock clock;
  vantorelle::platform::SystemSerialPort port;
  vantorelle::link::PortMap names;
  names.point("COM1", argv[1]);
  vantorelle::ui::TfrmEprom window(clock, {port, &names}, "");
  window.show();
  window.repaint();
  QApplication::processEvents();
  const double startupMs = startup.nsecsElapsed() / 1e6;
  window.findChild<QAction*>(device)->trigger();
  double cpu = 0;
  auto timeRead = [&](bool pump) {
    window.pumpDisabled = !pump;
    const std::clock_t c0 = std::clock();
    const auto t0 = std::chrono::steady_clock::now();
    window.findChild<QAction*>("mnuRead")->trigger();
    if (pump) cpu += static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  timeRead(true);  // warm-up
  cpu = 0;
  double withPump = 0, without = 0;
  for (int i = 0; i < 3; ++i) {
    withPump += timeRead(true);
    without += timeRead(false);
  }
  std::printf("startup to first paint: %.1f ms\n", startupMs);
  std::printf(
      "read %u bytes: pump %.3f s (cpu %.3f s), no pump %.3f s, ratio %.3f (goal <= 1.10)\n",
      window.programmer().state.bufferSize, withPump / 3, cpu / 3, without / 3, withPump / without);
  return 0;
}
