// The production view's sockets at once against one: a round of four sockets (one chip each)
// against a round of one, through the window with its real event loop, and how long that loop
// ever waited meanwhile (a timer that should fire every 5 ms).
// usage: production_window_bench JOB TRUSTED-KEY TTY1 TTY2 TTY3 TTY4
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/steady_clock.h"
#include "platform/system_serial_port.h"
#include "ui/main_window.h"

namespace {

struct Round {
  double seconds = 0;
  double longestWaitMs = 0;
};

// One round on the given ports, in a window of its own: every socket started with Start, until
// every chip is done.
Round RunRound(const std::string& job, const std::string& key,
               const std::vector<std::string>& ports) {
  vantorelle::platform::SteadyClock clock;
  vantorelle::platform::SystemSerialPort port;
  vantorelle::ui::TfrmEprom window(clock, port, "");
  window.show();
  vantorelle::ui::StationArguments a;
  a.job = job;
  a.ports = ports;
  a.station = "bench";
  a.trust = key;
  if (auto failure = window.openStation(a, false)) {
    std::fprintf(stderr, "production_window_bench: %s\n", failure->detail.c_str());
    std::exit(1);
  }
  QElapsedTimer since;
  double longest = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    longest = std::max(longest, since.nsecsElapsed() / 1e6);
    since.restart();
  });
  tick.start(5);
  QElapsedTimer round;
  round.start();
  since.start();
  window.production()->startAll();
  QApplication::processEvents();
  while (window.production()->run().anyWorking())
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  const double seconds = round.nsecsElapsed() / 1e9;
  tick.stop();
  return {seconds, longest};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) return 2;
  QApplication app(argc, argv);
  const std::vector<std::string> ttys(argv + 3, argv + 7);
  RunRound(argv[1], argv[2], {ttys[0]});  // warm-up
  Round one{1e9, 0}, four{1e9, 0};
  for (int i = 0; i < 3; ++i) {
    const Round o = RunRound(argv[1], argv[2], {ttys[0]});
    const Round f = RunRound(argv[1], argv[2], ttys);
    if (o.seconds < one.seconds) one = o;
    if (f.seconds < four.seconds) four = f;
    four.longestWaitMs = std::max(four.longestWaitMs, f.longestWaitMs);
  }
  std::printf(
      "one socket %.3f s  four sockets %.3f s  ratio %.3f (goal <= 1.15); the event "
      "loop waited at most %.1f ms (goal <= 50)\n",
      one.seconds, four.seconds, four.seconds / one.seconds, four.longestWaitMs);
  return 0;
}
