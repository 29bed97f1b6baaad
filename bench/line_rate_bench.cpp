// The streaming part of a chip read against the line-rate minimum: 2 bytes of 176.4 us per
// address (the board's byte and the program's 'c'). Run against
// `vantorelle-board-sim --line-timing`. usage: line_rate_bench TTY
#include <chrono>
#include <cstdio>

#include "commands/chip_commands.h"
#include "core/device_catalogue.h"
#include "core/programmer.h"
#include "platform/posix_serial_port.h"
#include "platform/steady_clock.h"

namespace {

using Clock = std::chrono::steady_clock;

// Marks the end of the handshake and the last per-byte pump of the stream.
class TimingHost : public vantorelle::core::Host {
 public:
  void pumpEvents() override { lastPump = Clock::now(); }
  void playSound(vantorelle::core::MessageKind) override {}
  void repaintNow() override {}
  void messageShown(const vantorelle::core::Status& status,
                    vantorelle::core::MessageKind) override {
    if (status.said == vantorelle::core::Said::Communicating) connected = Clock::now();
  }
  Clock::time_point connected, lastPump;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  TimingHost host;
  vantorelle::platform::SteadyClock clock;
  vantorelle::core::Programmer p(host, clock);
  vantorelle::platform::PosixSerialPort port;
  vantorelle::link::PortMap names;
  names.point("COM1", argv[1]);
  vantorelle::link::ProgrammerLink link(p.clock(), p.host(), {port, &names});
  vantorelle::commands::ChipCommands commands(p, link);
  p.ChooseChip(*vantorelle::core::FindChip("AT89S53"));
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    commands.Read();
    if (!p.outcome.succeeded()) return 1;
    best = std::min(best, std::chrono::duration<double>(host.lastPump - host.connected).count());
  }
  const double minimum = 12288 * 2 * 176.4e-6;
  std::printf("stream %.3f s  minimum %.3f s  ratio %.3f\n", best, minimum, best / minimum);
  return 0;
}
