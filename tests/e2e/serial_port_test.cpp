// The system's serial port, which the window and the command line share, against
// vantorelle-board-sim on a pseudo-terminal: program then read back, blank check and erase,
// signature; two ports on one line; and the pace of a busy machine.
#include <gtest/gtest.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "commands/chip_commands.h"
#include "core/device_catalogue.h"
#include "platform/serial_ports.h"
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
    names.point("COM1", path);
    p.ChooseChip(*core::FindChip(chip));
  }
  core::NullHost host;
  ui::WindowPresenter window{host};
  platform::SteadyClock clock;
  core::Programmer p{window, clock};
  platform::SystemSerialPort port;
  link::PortMap names;
  platform::DeviceStreamNotes notes;
  link::ProgrammerLink link{clock, host, {port, &names, &notes}};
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

// A runtime folder of the test's own for the notes.
class NoteFolder {
 public:
  NoteFolder() {
    if (const char* before = std::getenv("XDG_RUNTIME_DIR")) saved_ = before;
    ::setenv("XDG_RUNTIME_DIR", dir_.path().string().c_str(), 1);
  }
  ~NoteFolder() {
    if (saved_) {
      ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }
  // A device file that exists.
  std::string device(const std::string& name) {
    const std::string path = dir_.file(name);
    std::ofstream{path};
    return path;
  }

 private:
  test::TempDir dir_;
  std::optional<std::string> saved_;
};

using link::StreamNote;

// A stream left open on a device that is gone (an emulator's terminal made anew, an adapter
// with no identity pulled) may be any board's that cannot be told apart: every device opened
// after it ends a possible stream first, and the note stays until its own device was seen at
// rest. A device that is still there keeps its own note.
TEST(StreamNote, ANoteOfAGoneDeviceReachesEveryDeviceThatMayBeIt) {
  NoteFolder notes;
  const std::string pulled = notes.device("ttyUSB0"), present = notes.device("ttyUSB1"),
                    next = notes.device("ttyUSB2"), other = notes.device("ttyUSB3");
  platform::WriteStreamNote(pulled, "", StreamNote::EscapePending);
  platform::WriteStreamNote(present, "", StreamNote::Open);
  EXPECT_EQ(platform::ReadStreamNote(next, ""), StreamNote::None);  // nothing is gone yet
  std::remove(pulled.c_str());
  EXPECT_EQ(platform::ReadStreamNote(next, ""), StreamNote::EscapePending);
  EXPECT_EQ(platform::ReadStreamNote(other, "usb-FTDI_FT232R_A1"), StreamNote::EscapePending);
  EXPECT_EQ(platform::ReadStreamNote(present, ""), StreamNote::Open);
  platform::WriteStreamNote(next, "", StreamNote::None);  // another board seen at rest
  EXPECT_EQ(platform::ReadStreamNote(other, ""), StreamNote::EscapePending);
  // Its own device back under its name and seen at rest: the note is gone for every device.
  notes.device("ttyUSB0");
  EXPECT_EQ(platform::ReadStreamNote(pulled, ""), StreamNote::EscapePending);
  platform::WriteStreamNote(pulled, "", StreamNote::None);
  EXPECT_EQ(platform::ReadStreamNote(next, ""), StreamNote::None);
  EXPECT_EQ(platform::ReadStreamNote(other, ""), StreamNote::None);
}

// An adapter known by its identity takes its note along to its new name, and no other adapter
// with an identity of its own gets it.
TEST(StreamNote, AnAdaptersNoteFollowsItsIdentity) {
  NoteFolder notes;
  const std::string pulled = notes.device("ttyUSB0"), back = notes.device("ttyUSB4"),
                    stranger = notes.device("ttyUSB5"), bare = notes.device("ttyS0");
  const std::string a = "usb-FTDI_FT232R_USB_UART_A1B2-if00-port0";
  const std::string b = "usb-FTDI_FT232R_USB_UART_C3D4-if00-port0";
  platform::WriteStreamNote(pulled, a, StreamNote::Open);
  std::remove(pulled.c_str());
  EXPECT_EQ(platform::ReadStreamNote(stranger, b), StreamNote::None);
  EXPECT_EQ(platform::ReadStreamNote(back, a), StreamNote::Open);   // taken over
  EXPECT_EQ(platform::ReadStreamNote(bare, ""), StreamNote::None);  // no longer a gone one's
  EXPECT_EQ(platform::ReadStreamNote(back, a), StreamNote::Open);   // now its own
  platform::WriteStreamNote(back, a, StreamNote::None);
  EXPECT_EQ(platform::ReadStreamNote(back, a), StreamNote::None);
}

// A note of a gone device lasts a day, then goes.
TEST(StreamNote, ANoteOfAGoneDeviceLastsADay) {
  NoteFolder notes;
  const std::string pulled = notes.device("ttyUSB0"), next = notes.device("ttyUSB1");
  platform::WriteStreamNote(pulled, "", StreamNote::Open);
  std::remove(pulled.c_str());
  std::string note;
  for (const auto& entry : std::filesystem::directory_iterator(
           std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "vantorelle")) {
    note = entry.path().string();
  }
  ASSERT_FALSE(note.empty());
  const std::time_t old = std::time(nullptr) - platform::NoteLifetimeSeconds + 60;
  const struct timeval recent[2] = {{old, 0}, {old, 0}};
  ASSERT_EQ(::utimes(note.c_str(), recent), 0);
  EXPECT_EQ(platform::ReadStreamNote(next, ""), StreamNote::Open);
  const struct timeval expired[2] = {{old - 120, 0}, {old - 120, 0}};
  ASSERT_EQ(::utimes(note.c_str(), expired), 0);
  EXPECT_EQ(platform::ReadStreamNote(next, ""), StreamNote::None);
  EXPECT_FALSE(std::filesystem::exists(note));
}

// A line that goes away in the middle of a run (the board's adapter pulled, its emulator
// ended) is named so, whether the open or the line's settings meet it; it is not taken for an
// adapter that refuses the rate, and a device that was never there is not said to have gone.
TEST(SystemSerialPort, ALineThatWentAwayIsNamedSo) {
  platform::SystemSerialPort port;
  std::string path;
  {
    Simulator sim;
    ASSERT_FALSE(sim.path().empty());
    path = sim.path();
    ASSERT_FALSE(port.open(path));
    EXPECT_EQ(port.configure(50), "");
    ASSERT_TRUE(sim.Stop(std::chrono::seconds(10)));
    const std::string problem = port.configure(50);  // held open while its terminal ended
    EXPECT_NE(problem.find("went away during the run"), std::string::npos) << problem;
    EXPECT_EQ(problem.find("baud"), std::string::npos) << problem;
    port.close();
  }
  const auto again = port.open(path);  // opened again after it went
  ASSERT_TRUE(again);
  EXPECT_NE(again->detail.find("it went away during the run"), std::string::npos) << again->detail;
  platform::SystemSerialPort fresh;
  const auto missing = fresh.open("/dev/vantorelle-no-such-line");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->detail, "/dev/vantorelle-no-such-line: No such file or directory");
}

// The ports of a system as sysfs and /dev/serial/by-id show them (a tree of the test's own):
// two adapters of one kind told apart by their serial numbers and stable names, one with
// neither, a UART that answers, and what is no port (a UART of type 0, a pseudo-terminal).
TEST(SerialPorts, UsbAdaptersNameTheirMakerSerialAndStableName) {
  test::TempDir dir;
  namespace fs = std::filesystem;
  const fs::path root = dir.path();
  auto write = [](const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
  };
  struct Device {
    const char* tty;
    const char* sysfs;  // the device folder, under root/devices
    const char* maker;
    const char* product;
    const char* serial;
    const char* byId;
    const char* uartType;  // for a device outside USB
  };
  const Device devices[] = {
      {"ttyUSB0", "pci0/usb1/1-1/1-1:1.0/ttyUSB0", "FTDI", "FT232R USB UART", "A1B2C3",
       "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", nullptr},
      {"ttyUSB1", "pci0/usb1/1-2/1-2:1.0/ttyUSB1", "FTDI", "FT232R USB UART", "D4E5F6",
       "usb-FTDI_FT232R_USB_UART_D4E5F6-if00-port0", nullptr},
      {"ttyUSB2", "pci0/usb1/1-3/1-3:1.0/ttyUSB2", "", "USB Serial", "", "", nullptr},
      {"ttyS0", "platform/serial8250/tty/ttyS0", "", "", "", "", "4"},
      {"ttyS1", "platform/serial8250/tty/ttyS1", "", "", "", "", "0"},
  };
  fs::create_directories(root / "class");
  fs::create_directories(root / "dev" / "by-id");
  for (const Device& d : devices) {
    const fs::path device = root / "devices" / d.sysfs;
    fs::create_directories(device);
    fs::create_directories(root / "class" / d.tty);
    fs::create_directory_symlink(device, root / "class" / d.tty / "device");
    if (d.uartType != nullptr) write(root / "class" / d.tty / "type", d.uartType);
    const fs::path usb = device.parent_path().parent_path();  // above the interface
    if (*d.product) write(usb / "product", d.product);
    if (*d.maker) write(usb / "manufacturer", d.maker);
    if (*d.serial) write(usb / "serial", d.serial);
    write(root / "dev" / d.tty, "");
    if (*d.byId) fs::create_symlink(root / "dev" / d.tty, root / "dev" / "by-id" / d.byId);
  }
  fs::create_directories(root / "class" / "pts0");  // no device behind it
  const auto ports = platform::ListSerialPortsUnder(
      (root / "class").string(), (root / "dev").string(), (root / "dev" / "by-id").string());
  ASSERT_EQ(ports.size(), 4u);
  const std::string byId = (root / "dev" / "by-id").string() + "/";
  EXPECT_EQ(ports[0].path, (root / "dev" / "ttyS0").string());
  EXPECT_EQ(ports[0].description, "built-in serial port");
  EXPECT_FALSE(ports[0].usb);
  EXPECT_EQ(ports[1].description, "FTDI FT232R USB UART");
  EXPECT_EQ(ports[1].maker, "FTDI");
  EXPECT_EQ(ports[1].serial, "A1B2C3");
  EXPECT_EQ(ports[1].byId, byId + "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");
  EXPECT_EQ(ports[2].serial, "D4E5F6");
  EXPECT_EQ(ports[2].byId, byId + "usb-FTDI_FT232R_USB_UART_D4E5F6-if00-port0");
  EXPECT_EQ(ports[3].description, "USB Serial");
  EXPECT_TRUE(ports[3].usb);
  EXPECT_EQ(ports[3].serial, "");
  EXPECT_EQ(ports[3].byId, "");
}

// One port, one program, also for root: whichever port holds the line, another one cannot open
// it, and it opens again once the first one closed it.
TEST(SystemSerialPort, TwoPortsExcludeEachOther) {
  Simulator sim;
  ASSERT_FALSE(sim.path().empty());
  platform::SystemSerialPort first;
  platform::SystemSerialPort second;
  const std::string held = sim.path() + ": in use by another program";
  auto why = [](const std::optional<core::Failure>& f) { return f ? f->detail : "opened"; };

  ASSERT_EQ(why(second.open(sim.path())), "opened");
  EXPECT_EQ(why(first.open(sim.path())), held);
  second.close();
  ASSERT_EQ(why(first.open(sim.path())), "opened");
  EXPECT_EQ(why(second.open(sim.path())), held);
  first.close();
  EXPECT_EQ(why(second.open(sim.path())), "opened");

  platform::SystemSerialPort missing;
  EXPECT_EQ(why(missing.open("/dev/vantorelle-no-such-port")),
            "/dev/vantorelle-no-such-port: No such file or directory");
}

}  // namespace
}  // namespace vantorelle
