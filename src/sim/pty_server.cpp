#include "sim/pty_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <iostream>
#include <vector>

namespace vantorelle::sim {
namespace {

volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) {
  gStop = 1;
}

constexpr std::int64_t kByteTimeNs = 176'400;  // 10 bits at 56700 baud

// How close to a reply's time the board stops waiting for input in poll(), and how close it
// stops sleeping: the wake-up of either comes late by some tens of microseconds.
constexpr std::int64_t kPollMarginNs = 80'000;
constexpr std::int64_t kSpinNs = 8'000;

// CLOCK_MONOTONIC, which steady_clock reads here, so that sleeps to absolute deadlines agree.
std::int64_t NowNs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

timespec ToTimespec(std::int64_t ns) {
  return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

// A raw pseudo-terminal whose path goes to standard output; the slave side is held open,
// which keeps the terminal alive between the program's connections. False when there is none.
bool OpenTerminal(int* master, int* slave) {
  *master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (*master < 0 || ::grantpt(*master) != 0 || ::unlockpt(*master) != 0) {
    std::perror("vantorelle-board-sim: pseudo-terminal");
    return false;
  }
  const char* slaveName = ::ptsname(*master);
  *slave = ::open(slaveName, O_RDWR | O_NOCTTY);
  termios tio{};
  if (*slave >= 0 && ::tcgetattr(*slave, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::tcsetattr(*slave, TCSANOW, &tio);
  }
  std::cout << slaveName << std::endl;
  return true;
}

// SIGINT and SIGTERM end the serving loop; a reader gone is no reason to die. Sleeps end when
// asked, not up to 50 us later: the line's pacing depends on it. The two signals are then held
// back everywhere but in the waits, which let them in (the mask returned): a stop that came
// between the loop's test and an endless poll() would otherwise never end it.
sigset_t PrepareProcess() {
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t stops, waiting;
  ::sigemptyset(&stops);
  ::sigaddset(&stops, SIGINT);
  ::sigaddset(&stops, SIGTERM);
  ::sigprocmask(SIG_BLOCK, &stops, &waiting);
  return waiting;
}

}  // namespace

int ServeOnPseudoTerminal(BoardEmulator& board, bool lineTiming, std::FILE* log) {
  int master = -1, slave = -1;
  if (!OpenTerminal(&master, &slave)) return 1;
  const sigset_t waiting = PrepareProcess();

  // With line timing each byte takes 176.4 us on the line in either direction: a received
  // byte counts from when the line from the program is free, a reply can be read once it
  // has crossed the line back.
  std::int64_t rxFreeNs = 0;
  std::int64_t txFreeNs = 0;
  auto dueOf = [&](const BoardEmulator::Reply& reply) {
    return lineTiming ? std::max(reply.readyAtNs, txFreeNs) + kByteTimeNs : reply.readyAtNs;
  };
  std::vector<std::uint8_t> in(4096);
  while (!gStop) {
    auto& outbox = board.outbox();
    std::int64_t now = NowNs();
    while (!outbox.empty()) {  // send what is due
      const std::int64_t due = dueOf(outbox.front());
      if (due > now) break;
      const std::uint8_t b = outbox.front().byte;
      if (::write(master, &b, 1) != 1) break;
      outbox.pop_front();
      if (lineTiming) txFreeNs = due;
    }
    // Until the next reply is due: in poll() while it is far off, so that input wakes the
    // board; then asleep to the absolute deadline, and busily for the last few microseconds
    // only. No byte leaves before its time.
    int ready = 0;
    pollfd p{master, POLLIN, 0};
    if (outbox.empty()) {
      ready = ::ppoll(&p, 1, nullptr, &waiting);
    } else {
      const std::int64_t due = dueOf(outbox.front());
      const std::int64_t wait = due - now;
      if (wait > kPollMarginNs) {
        const timespec timeout = ToTimespec(wait - kPollMarginNs);
        ready = ::ppoll(&p, 1, &timeout, &waiting);
      } else {
        if (wait > kSpinNs) {
          const timespec deadline = ToTimespec(due - kSpinNs);
          sigset_t held;
          ::sigprocmask(SIG_SETMASK, &waiting, &held);
          ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
          ::sigprocmask(SIG_SETMASK, &held, nullptr);
        }
        while (NowNs() < due) {
        }
        continue;
      }
    }
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready > 0 && (p.revents & POLLIN)) {
      const ssize_t n = ::read(master, in.data(), in.size());
      if (n <= 0) continue;
      now = NowNs();
      for (ssize_t k = 0; k < n; ++k) {
        std::int64_t at = now;
        if (lineTiming) at = rxFreeNs = std::max(now, rxFreeNs) + kByteTimeNs;
        board.receive(in[static_cast<std::size_t>(k)], at);
      }
      if (log != nullptr) {
        std::fwrite(in.data(), 1, static_cast<std::size_t>(n), log);
        std::fflush(log);
      }
    }
  }
  if (slave >= 0) ::close(slave);
  ::close(master);
  return 0;
}

}  // namespace vantorelle::sim
