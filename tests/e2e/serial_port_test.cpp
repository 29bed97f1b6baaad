// The system's serial port, which the window and the command line share, against
// vantorelle-board-sim on a pseudo-terminal: program then read back, blank check and erase,
// signature; two ports on one line; and the pace of a busy machine.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "commands/chip_commands.h"
#include "core/device_catalogue.h"
#include "platform/steady_clock.h"
#include "platform/stream_note.h"
#include "platform/system_serial_port.h"
#include "support/temp_dir.h"
#include "ui/window_presenter.h"

#ifndef BOARD_SIM
#error "BOARD_SIM names the simulator program"
#endif

namespace vantorelle {
namespace {

// The simulator as a child process; its first line of output is the terminal's path.
class Simulator {
 public:
  explicit Simulator(bool lineTiming = false, std::vector<std::string> options = {}) {
    options.insert(options.begin(), {BOARD_SIM, "--signature", "1E53FF"});
    if (lineTiming) options.push_back("--line-timing");
    std::vector<char*> argv;
    for (auto& o : options) argv.push_back(o.data());
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      ::close(fds[0]);
      ::execv(BOARD_SIM, argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    std::FILE* out = ::fdopen(fds[0], "r");
    char line[256] = {};
    if (out != nullptr && std::fgets(line, sizeof line, out) != nullptr) {
      path_ = line;
      while (!path_.empty() && path_.back() == '\n') path_.pop_back();
    }
    if (out != nullptr) std::fclose(out);
  }
  ~Simulator() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  // SIGTERM, then up to the limit for the process to end; false (and SIGKILL) when it did not.
  bool Stop(std::chrono::milliseconds limit) {
    ::kill(pid_, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return false;
      }
      ::usleep(1000);
    }
    pid_ = -1;
    return true;
  }
  const std::string& path() const { return path_; }

 private:
  pid_t pid_ = -1;
  std::string path_;
};

// The window's chip commands on its serial port, pointed at the simulator as COM1.
struct WindowPort {
  explicit WindowPort(const std::string& path, const char* chip) {
    window.Attach(p);
    port.overridePath("COM1", path);
    p.ChooseChip(*core::FindChip(chip));
  }
  core::NullHost host;
  ui::WindowPresenter window{host};
  platform::SteadyClock clock;
  core::Programmer p{window, clock};
  platform::SystemSerialPort port;
  link::ProgrammerLink link{clock, host, port};
  commands::ChipCommands commands{p, link};
};

TEST(SystemSerialPort, WholeChipCycleAgainstTheSimulator) {
  Simulator sim;
  ASSERT_FALSE(sim.path().empty());
  WindowPort w(sim.path(), "AT89S53");
  auto& p = w.p;
  auto& commands = w.commands;
  // The board is another process: a loaded machine may not schedule it within the 50 ms.
  w.link.setReadTimeout(2000);

  commands.Erase();
  EXPECT_EQ(w.window.model.statusText, "Device Erase OK");
  commands.CheckBlank();
  EXPECT_EQ(w.window.model.statusText, "Device Blank OK");

  std::mt19937 random(3);
  for (std::uint32_t i = 0; i < p.state.bufferSize; ++i)
    p.buffer[i] = static_cast<std::uint8_t>(random());
  p.buffer[10] = 0xA5;  // the escaped data byte
  const core::ChipBuffer image = p.buffer;
  p.state.dataLength = p.state.bufferSize;
  commands.Program();
  EXPECT_EQ(w.window.model.statusText, "Device Program DATA and LockBit OK");

  p.buffer.fill(0);
  commands.Read();
  EXPECT_EQ(w.window.model.statusText, "Chip read OK");
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + p.state.bufferSize, p.buffer.begin()));

  commands.ReadId();
  EXPECT_EQ(w.window.model.idPanel.edManufacName, " ATMEL");
  EXPECT_EQ(w.window.model.idPanel.edDeviceName, " AT89S53");
  commands.QueryVersion();
  EXPECT_EQ(w.window.model.edVersion, "000105");
}

// The window's port and pace on a busy machine: erase, program, verify and lock of 8 KiB at the
// line's own timing, with the default read time-out, round after round. Not in the quick suite:
// scripts/stress-test runs it with busy processes on every core (VANTORELLE_SOAK_ROUNDS).
TEST(SystemSerialPort, DISABLED_BusyMachineFailsNoHealthyBoard) {
  const char* rounds = std::getenv("VANTORELLE_SOAK_ROUNDS");
  const int n = rounds != nullptr ? std::atoi(rounds) : 3;
  Simulator sim(true);
  ASSERT_FALSE(sim.path().empty());
  WindowPort w(sim.path(), "AT89C52");  // the default read time-out
  auto& p = w.p;
  auto& commands = w.commands;
  std::mt19937 random(5);
  int good = 0;
  for (int round = 0; round < n; ++round) {
    for (std::uint32_t i = 0; i < 8192; ++i) p.buffer[i] = static_cast<std::uint8_t>(random());
    commands.Erase();
    const bool erased = p.outcome.succeeded();
    p.state.dataLength = 8192;
    p.SetLockMode(1);
    commands.Program();  // program, verify, lock
    const bool ok = erased && w.window.model.statusText == "Device Program DATA and LockBit OK";
    EXPECT_TRUE(ok) << "round " << round << ": " << w.window.model.statusText;
    good += ok ? 1 : 0;
  }
  std::printf("busy machine, system port: %d of %d rounds good\n", good, n);
}

// A stop ends the emulator whenever it comes, also right after the terminal's path is out and
// before its loop first waits for input: a stop between the loop's test and that wait used to
// leave it waiting for good.
TEST(BoardSimulator, EndsOnAStopAtAnyMoment) {
  for (int round = 0; round < 300; ++round) {
    Simulator sim;
    ASSERT_FALSE(sim.path().empty()) << "round " << round;
    ASSERT_TRUE(sim.Stop(std::chrono::seconds(10))) << "round " << round;
  }
}

// A stream left open on an adapter that was pulled (its device gone) is ended on whatever
// device the next program opens, once: the note passes over, and a device that is still there
// keeps its own.
TEST(StreamNote, ANoteOnAGoneDevicePassesToTheNextDeviceOnce) {
  test::TempDir dir;
  const char* before = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = before != nullptr ? before : "";
  ::setenv("XDG_RUNTIME_DIR", dir.path().string().c_str(), 1);
  const std::string pulled = dir.file("ttyUSB0"), present = dir.file("ttyUSB1"),
                    next = dir.file("ttyUSB2"), other = dir.file("ttyUSB3");
  for (const auto& device : {pulled, present, next, other}) std::ofstream{device};
  platform::WriteStreamNote(pulled, link::StreamNote::EscapePending);
  platform::WriteStreamNote(present, link::StreamNote::Open);
  EXPECT_EQ(platform::ReadStreamNote(next), link::StreamNote::None);  // nothing is gone yet
  std::remove(pulled.c_str());
  EXPECT_EQ(platform::ReadStreamNote(next), link::StreamNote::EscapePending);
  EXPECT_EQ(platform::ReadStreamNote(other), link::StreamNote::None);  // taken once
  EXPECT_EQ(platform::ReadStreamNote(present), link::StreamNote::Open);
  platform::WriteStreamNote(next, link::StreamNote::None);  // the board was seen at rest
  EXPECT_EQ(platform::ReadStreamNote(next), link::StreamNote::None);
  if (before != nullptr) {
    ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
}

// One port, one program, also for root: whichever port holds the line, another one cannot open
// it, and it opens again once the first one closed it.
TEST(SystemSerialPort, TwoPortsExcludeEachOther) {
  Simulator sim;
  ASSERT_FALSE(sim.path().empty());
  platform::SystemSerialPort first;
  platform::SystemSerialPort second;
  first.overridePath("COM1", sim.path());
  second.overridePath("COM1", sim.path());

  ASSERT_TRUE(second.open("COM1"));
  EXPECT_FALSE(first.open("COM1"));
  EXPECT_EQ(first.lastError(), sim.path() + ": in use by another program");
  second.close();
  ASSERT_TRUE(first.open("COM1"));
  EXPECT_FALSE(second.open("COM1"));
  EXPECT_EQ(second.lastError(), sim.path() + ": in use by another program");
  first.close();
  EXPECT_TRUE(second.open("COM1"));

  platform::SystemSerialPort missing;
  missing.overridePath("COM1", "/dev/vantorelle-no-such-port");
  EXPECT_FALSE(missing.open("COM1"));
  EXPECT_EQ(missing.lastError(), "/dev/vantorelle-no-such-port: No such file or directory");
}

}  // namespace
}  // namespace vantorelle
