// vantorelle-board-sim: the board emulator served on a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/atomic_file.h"
#include "link/board_emulator.h"

namespace {

volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) {
  gStop = 1;
}

constexpr std::int64_t kByteTimeNs = 176'400;  // 10 bits at 56700 baud

// A usage error (with its message, on standard error), or the help (on standard output).
int Usage(const char* message) {
  if (message != nullptr) std::cerr << "vantorelle-board-sim: " << message << "\n";
  std::ostream& out = message != nullptr ? std::cerr : std::cout;
  out << "usage: vantorelle-board-sim [--memory FILE] [--signature HHHHHH] "
         "[--fault NAME[=N]]... [--line-timing] [--log FILE]\n"
         "faults: silent bad-check not-ready refuse-byte=ADDR erase-fail late-verdict[=MS] "
         "reply-delay=MS "
         "silent-after=COMMAND "
         "stop-after=N garbage\n";
  return 2;
}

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

bool ParseNumber(std::string_view text, std::uint64_t& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const std::string s(text);
  errno = 0;
  out = std::strtoull(s.c_str(), &end, 0);
  return errno == 0 && end != nullptr && *end == '\0';
}

bool ApplyFault(std::string_view option, vantorelle::link::BoardFaults& faults) {
  const auto eq = option.find('=');
  const std::string_view name = option.substr(0, eq);
  const std::string_view arg = eq == std::string_view::npos ? "" : option.substr(eq + 1);
  if (name == "silent-after") {
    if (arg.empty()) return false;
    faults.silentAfter = std::string(arg);
    return true;
  }
  const bool needsArg = name == "refuse-byte" || name == "stop-after" || name == "reply-delay";
  const bool mayHaveArg = needsArg || name == "late-verdict";
  if (needsArg && arg.empty()) return false;
  if (!mayHaveArg && !arg.empty()) return false;
  std::uint64_t n = 0;
  if (!arg.empty() && !ParseNumber(arg, n)) return false;
  if (name == "silent")
    faults.silent = true;
  else if (name == "bad-check")
    faults.badCheck = true;
  else if (name == "not-ready")
    faults.notReady = true;
  else if (name == "erase-fail")
    faults.eraseFail = true;
  else if (name == "late-verdict") {
    faults.lateVerdict = true;
    if (!arg.empty()) faults.lateVerdictNs = static_cast<std::int64_t>(n) * 1'000'000;  // ms
  } else if (name == "garbage")
    faults.garbage = true;
  else if (name == "refuse-byte")
    faults.refuseByte = static_cast<std::uint32_t>(n);
  else if (name == "stop-after")
    faults.stopAfter = n;
  else if (name == "reply-delay")
    faults.replyDelayNs = static_cast<std::int64_t>(n) * 1'000'000;  // ms
  else
    return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  vantorelle::link::BoardFaults faults;
  std::string memoryPath, logPath, signature;
  bool lineTiming = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--memory" || arg == "--signature" || arg == "--fault" || arg == "--log") {
      const char* v = value();
      if (v == nullptr) return Usage("option needs a value");
      if (arg == "--memory")
        memoryPath = v;
      else if (arg == "--log")
        logPath = v;
      else if (arg == "--fault") {
        if (!ApplyFault(v, faults)) return Usage("unknown fault");
      } else {
        signature = v;
        if (signature.size() != 6 ||
            signature.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
          return Usage("--signature needs six hex digits");
        }
      }
    } else if (arg == "--line-timing") {
      lineTiming = true;
    } else if (arg == "-h" || arg == "--help") {
      Usage(nullptr);
      return 0;
    } else {
      return Usage("unknown option");
    }
  }

  vantorelle::link::BoardEmulator board(faults);
  if (!signature.empty()) board.signature = signature;
  if (!memoryPath.empty()) {
    std::ifstream in(memoryPath, std::ios::binary);
    if (in) in.read(reinterpret_cast<char*>(board.flash().data()), board.flash().size());
    board.onFlashChanged = [&] {
      vantorelle::core::WriteFileAtomically(
          memoryPath, std::string_view(reinterpret_cast<const char*>(board.flash().data()),
                                       board.flash().size()));
    };
  }
  std::FILE* log = logPath.empty() ? nullptr : std::fopen(logPath.c_str(), "ab");
  if (!logPath.empty() && log == nullptr) return Usage("cannot open the log file");

  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    std::perror("vantorelle-board-sim: pseudo-terminal");
    return 1;
  }
  const char* slaveName = ::ptsname(master);
  // Holding the slave open keeps the terminal alive between the program's connections.
  const int slave = ::open(slaveName, O_RDWR | O_NOCTTY);
  termios tio{};
  if (slave >= 0 && ::tcgetattr(slave, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
  }
  std::cout << slaveName << std::endl;

  // Sleeps end when asked, not up to 50 us later: the line's pacing depends on it.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  // With line timing each byte takes 176.4 us on the line in either direction: a received
  // byte counts from when the line from the program is free, a reply can be read once it
  // has crossed the line back.
  std::int64_t rxFreeNs = 0;
  std::int64_t txFreeNs = 0;
  auto dueOf = [&](const vantorelle::link::BoardEmulator::Reply& reply) {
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
      ready = ::ppoll(&p, 1, nullptr, nullptr);
    } else {
      const std::int64_t due = dueOf(outbox.front());
      const std::int64_t wait = due - now;
      if (wait > kPollMarginNs) {
        const timespec timeout = ToTimespec(wait - kPollMarginNs);
        ready = ::ppoll(&p, 1, &timeout, nullptr);
      } else {
        if (wait > kSpinNs) {
          const timespec deadline = ToTimespec(due - kSpinNs);
          ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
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
  if (log != nullptr) std::fclose(log);
  if (slave >= 0) ::close(slave);
  ::close(master);
  return 0;
}
