// vantorelle-cli: every chip and file command of the programmer from a command line, through
// the same core functions the window uses, with the same messages. Success is what the commands
// report as their outcome, never what their messages say.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/device_catalogue.h"
#include "core/format.h"
#include "core/lifecycle.h"
#include "core/settings_file.h"
#include "files/image_files.h"
#include "link/chip_commands.h"
#include "platform/file_owner.h"
#include "platform/posix_serial_port.h"
#include "platform/settings_location.h"
#include "platform/steady_clock.h"

namespace {

using namespace vantorelle;

// The signal that asked the program to stop (SIGINT, SIGTERM, SIGHUP), or 0.
volatile std::sig_atomic_t gSignal = 0;
void OnSignal(int signal) {
  gSignal = signal;
}

void InstallSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &sa, nullptr);
  // Failures come back as errors: a closed pipe or the file-size limit fail the write instead of
  // killing the program halfway through a save.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsageLine =
    "usage: vantorelle-cli [-p PORT] [-d DEVICE] [-l MODE] [-f FORMAT] [-s] [-q] COMMAND [ARGS]";

const char* kHelp = R"(Commands
  devices             the catalogue: name, size in bytes, device command, size command
  read OUT            read the chip, then save the buffer as OUT
  program IN          load IN with the Load command's rules, then program (with its verify and lock steps)
  verify IN           load IN, then verify
  blank | erase | id | version
  lock                write the lock bits of -l (required)
  convert IN OUT      load IN with the Load command's rules, save the buffer as OUT with the Save As rules
  checksum IN [--crc] load IN, print the checksum text of the chip image
Options
  -p, --port PORT     Com1..Com4, COM1..COM4 or 1..4 (resolved as the window program resolves them),
                      a device path, or a device name under /dev (ttyUSB0)
  -d, --device NAME   a chip of the device menu, case-insensitive; a disabled entry is refused
  -l, --lock MODE     1..3 (0 = none), the lock mode of program and lock; mode 3 is not offered for
                      the 20-pin chips (AT89C1051, AT89C1051U, AT89C2051, AT89C4051)
  -f, --format FMT    bin | hex | srec | rom | eep: the Save As entry for read and convert; default from the
                      output's extension (.hex hex, .eep eep, .s .s19 .s2 .s3 srec, .rom rom, anything else bin)
  -s, --ignore-size   program or verify the chip's part of an image that reaches past the chip
  -q, --quiet         no progress bar
  -h, --help          usage;  -V, --version
Exit status: 0 success, 1 failure, 2 usage error, 128+N when stopped by signal N.
)";

int UsageError(const std::string& message) {
  std::cerr << "vantorelle-cli: " << message << "\n" << kUsageLine << "\n";
  return kExitUsage;
}

// A second line on standard error, where a status text does not say why.
void Explain(const std::string& text) {
  std::cerr << "vantorelle-cli: " << text << std::endl;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Status messages to standard error, one per line; a progress bar on a terminal.
class CliHost : public core::Host {
 public:
  void attach(core::Programmer* programmer) { programmer_ = programmer; }
  void pumpEvents() override {
    // A signal cancels through the Cancel button's path: the loop ends with its closing
    // sequence, so the board is never left inside a stream.
    if (gSignal != 0 && programmer_ != nullptr) programmer_->btnCancelClick();
    if (showProgress && programmer_ != nullptr && programmer_->model.progress.gaugeVisible) {
      DrawProgress();
    }
  }
  void playSound(std::int32_t) override {}
  void repaintNow() override {}
  void messageShown(std::string_view text, std::int32_t) override {
    ClearProgress();
    std::cerr << core::DisplayText(text) << std::endl;
    // An operation opening its progress display shows its caption: the clock starts anew.
    if (programmer_ != nullptr && programmer_->model.progress.panelVisible &&
        text == programmer_->model.progress.caption) {
      started_ = std::chrono::steady_clock::now();
    }
  }

  bool showProgress = false;

 private:
  void DrawProgress() {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    const auto& g = programmer_->model.progress;
    const double max = g.maxValue == 0 ? 1.0 : g.maxValue;
    const double fraction = std::min(1.0, g.value / max);
    const double seconds = std::chrono::duration<double>(now - started_).count();
    const int width = 30;
    const int filled = static_cast<int>(fraction * width);
    std::fprintf(stderr, "\r[%s%s] %3d%%  %u/%u bytes  %.1f s  %.0f B/s ",
                 std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(width - filled), ' ').c_str(),
                 static_cast<int>(fraction * 100), g.value, g.maxValue, seconds,
                 seconds > 0 ? g.value / seconds : 0.0);
    drawn_ = true;
  }
  void ClearProgress() {
    if (drawn_) std::fprintf(stderr, "\r\033[K");
    drawn_ = false;
  }

  core::Programmer* programmer_ = nullptr;
  std::chrono::steady_clock::time_point lastDraw_{};
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  bool drawn_ = false;
};

struct Options {
  std::optional<std::string> port, device, format;
  std::optional<int> lockMode;
  bool quiet = false;
  bool crc = false;
  bool ignoreSize = false;
  std::vector<std::string> args;
};

std::optional<int> SaveEntryFor(const std::string& format) {
  static const std::pair<const char*, int> kFormats[] = {
      {"bin", 1}, {"hex", 2}, {"srec", 3}, {"rom", 4}, {"eep", 5}};
  for (const auto& [name, entry] : kFormats) {
    if (Lower(format) == name) return entry;
  }
  return std::nullopt;
}

int SaveEntryForPath(const std::string& path) {
  const std::string ext = files::UpperExtension(path);
  if (ext == ".HEX") return 2;
  if (ext == ".EEP") return 5;
  if (ext == ".S" || ext == ".S19" || ext == ".S2" || ext == ".S3") return 3;
  if (ext == ".ROM") return 4;
  return 1;
}

std::string Escape(std::string_view command) {
  std::string out;
  for (char c : command) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

// Everything one command works with.
struct Session {
  const Options& o;
  core::Programmer& p;
  link::ChipCommands& chip;
  files::ImageFiles& files;
  std::optional<int> formatEntry;
};

// The second line for a failure whose status text does not say why.
void ExplainFailure(const core::Outcome& outcome) {
  using core::Cause;
  switch (outcome.cause) {
    case Cause::PortNotOpened:
      Explain("cannot open " + (outcome.detail.empty() ? std::string("the port") : outcome.detail));
      break;
    case Cause::NoBoardAnswer:
      Explain("no answer from the board on " + outcome.detail + ": check its power and the cable");
      break;
    case Cause::FirmwareCheck:
      Explain("the board on " + outcome.detail +
              " answered, but not with its firmware check string: is it a Vantorelle board?");
      break;
    case Cause::BoardNotReady:
      Explain("the board on " + outcome.detail + " did not report ready for the chip");
      break;
    case Cause::StreamStopped:
      Explain("the board stopped answering: check its power and the cable, then try again");
      break;
    case Cause::NoVerdict:
      Explain("no erase verdict came from the board on " + outcome.detail +
              ": the chip may not be erased (check with blank)");
      break;
    case Cause::File:
      if (!outcome.detail.empty()) Explain(outcome.detail);
      break;
    default:
      break;
  }
}

int Finish(const core::Outcome& outcome) {
  if (outcome.succeeded()) return kExitOk;
  ExplainFailure(outcome);
  return kExitFailure;
}

bool Load(Session& s, const std::string& path) {
  s.files.mnuLoadClick(path);
  if (s.p.outcome.succeeded()) return true;
  ExplainFailure(s.p.outcome);
  return false;
}

int Save(Session& s, const std::string& path) {
  s.files.mnuSaveClick(path, s.formatEntry.value_or(SaveEntryForPath(path)));
  return Finish(s.p.outcome);
}

// An image reaching past the chip: refused for program and verify unless -s is given.
bool ImageFits(Session& s, const std::string& path, bool warnOnly) {
  const std::uint64_t end = s.files.imageEnd();
  const std::uint32_t size = s.p.state.bufferSize;
  if (end <= size) return true;
  const std::string what = core::Format(
      "%s holds data up to 0x%llX (%llu bytes), past the %s's "
      "%u bytes",
      path.c_str(), static_cast<unsigned long long>(end - 1), static_cast<unsigned long long>(end),
      s.p.model.edDevice.c_str(), size);
  if (warnOnly) {
    Explain("warning: " + what + "; only the first " + std::to_string(size) + " bytes are written");
    return true;
  }
  if (s.o.ignoreSize) {
    Explain("warning: " + what + "; only the chip's part is used (-s)");
    return true;
  }
  Explain(what + ": nothing was sent to the board; use -s to use the chip's part anyway");
  return false;
}

int CmdRead(Session& s) {
  s.chip.mnuReadClick();
  if (!s.p.outcome.succeeded()) return Finish(s.p.outcome);
  return Save(s, s.o.args[1]);
}

int CmdProgram(Session& s) {
  if (!Load(s, s.o.args[1])) return kExitFailure;
  if (!ImageFits(s, s.o.args[1], false)) return kExitFailure;
  s.chip.mnuProgramClick();
  if (s.p.outcome.result == core::Result::Cancelled)
    Explain("interrupted: the chip is only partly written; erase it and program it again");
  return Finish(s.p.outcome);
}

int CmdVerify(Session& s) {
  if (!Load(s, s.o.args[1])) return kExitFailure;
  if (!ImageFits(s, s.o.args[1], false)) return kExitFailure;
  s.chip.mnuVerifyClick();
  return Finish(s.p.outcome);
}

int CmdBlank(Session& s) {
  s.chip.mnuBlankClick();
  return Finish(s.p.outcome);
}

int CmdErase(Session& s) {
  s.chip.mnuEraseClick();
  if (gSignal != 0) Explain("interrupted: the chip may be only partly erased; erase it again");
  return Finish(s.p.outcome);
}

int CmdId(Session& s) {
  s.chip.GetID_Cick();
  if (s.p.outcome.succeeded()) {
    const auto& id = s.p.model.idPanel;
    std::cout << id.edManufacID << '\t' << id.edManufacName << '\n'
              << id.edDeviceID << '\t' << id.edDeviceName << '\n';
  }
  return Finish(s.p.outcome);
}

int CmdLock(Session& s) {
  s.chip.sbLockBitClick();
  return Finish(s.p.outcome);
}

int CmdVersion(Session& s) {
  s.chip.QueryVersion();
  if (s.p.outcome.succeeded()) std::cout << s.p.model.edVersion << '\n';
  return Finish(s.p.outcome);
}

int CmdConvert(Session& s) {
  if (!Load(s, s.o.args[1])) return kExitFailure;
  ImageFits(s, s.o.args[1], true);
  return Save(s, s.o.args[2]);
}

int CmdChecksum(Session& s) {
  if (!Load(s, s.o.args[1])) return kExitFailure;
  s.p.cbCheckTypeChange(s.o.crc ? 1 : 0);
  std::cout << s.p.model.edChecksum << '\n';
  return kExitOk;
}

struct Command {
  const char* name;
  std::size_t args;
  bool talksToBoard;
  int (*run)(Session&);
};

constexpr Command kCommands[] = {
    {"devices", 0, false, nullptr},
    {"read", 1, true, CmdRead},
    {"program", 1, true, CmdProgram},
    {"verify", 1, true, CmdVerify},
    {"blank", 0, true, CmdBlank},
    {"erase", 0, true, CmdErase},
    {"id", 0, true, CmdId},
    {"lock", 0, true, CmdLock},
    {"version", 0, true, CmdVersion},
    {"convert", 2, false, CmdConvert},
    {"checksum", 1, false, CmdChecksum},
};

int ListDevices() {
  std::printf("%-12s %6s  %-8s %s\n", "NAME", "BYTES", "DEVICE", "SIZE");
  for (const auto& entry : core::VantorelleMenu()) {
    if (entry.separator) continue;
    const auto row = core::FindDevice(entry.tag);
    std::printf("%-12s %6u  %-8s %s%s\n", std::string(entry.caption).c_str(), row->bufferSize,
                Escape(row->deviceCommand).c_str(), Escape(row->sizeCommand).c_str(),
                entry.enabled ? "" : "  (disabled)");
  }
  return kExitOk;
}

// Parses the command line into o; a usage error's exit status, or nothing to go on.
std::optional<int> ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (arg == "-h" || arg == "--help") {
      std::cout << kUsageLine << "\n\n" << kHelp;
      return kExitOk;
    }
    if (arg == "-V" || arg == "--version") {
      std::cout << "vantorelle-cli 0.5\n";
      return kExitOk;
    }
    if (arg == "-q" || arg == "--quiet") {
      o.quiet = true;
    } else if (arg == "--crc") {
      o.crc = true;
    } else if (arg == "-s" || arg == "--ignore-size") {
      o.ignoreSize = true;
    } else if (arg == "-p" || arg == "--port" || arg == "-d" || arg == "--device" || arg == "-l" ||
               arg == "--lock" || arg == "-f" || arg == "--format") {
      const auto v = value();
      if (!v) return UsageError("option " + arg + " needs a value");
      if (arg == "-p" || arg == "--port") {
        o.port = *v;
      } else if (arg == "-d" || arg == "--device") {
        o.device = *v;
      } else if (arg == "-f" || arg == "--format") {
        o.format = *v;
      } else {
        if (v->size() != 1 || (*v)[0] < '0' || (*v)[0] > '3')
          return UsageError("--lock takes 0..3");
        o.lockMode = (*v)[0] - '0';
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("unknown option " + arg);
    } else {
      o.args.push_back(arg);
    }
  }
  return std::nullopt;
}

// COM1..COM4 (any case, or 1..4) by number; a path, or a bare device name under /dev, through
// COM1 pointed at it for this run. Nothing for a name that is neither.
std::optional<int> ChoosePort(const std::string& given, platform::PosixSerialPort& port) {
  const std::string name = Lower(given);
  if (name.size() == 4 && name.starts_with("com") && name[3] >= '1' && name[3] <= '4')
    return name[3] - '0';
  if (name.size() == 1 && name[0] >= '1' && name[0] <= '4') return name[0] - '0';
  if (given.empty()) return std::nullopt;
  port.overridePath("COM1", given.find('/') != std::string::npos ? given : "/dev/" + given);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (const auto exit = ParseOptions(argc, argv, o)) return *exit;
  if (o.args.empty()) return UsageError("no command");
  const std::string name = o.args[0];
  const auto command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                    [&](const Command& c) { return name == c.name; });
  if (command == std::end(kCommands)) return UsageError("unknown command " + name);
  if (o.args.size() != command->args + 1) return UsageError(name + ": wrong number of arguments");
  if (o.crc && name != "checksum") return UsageError("--crc belongs to checksum");
  if (name == "lock" && o.lockMode.value_or(0) == 0)
    return UsageError("lock needs a lock mode: -l 1, -l 2 or -l 3");
  std::optional<int> formatEntry;
  if (o.format) {
    formatEntry = SaveEntryFor(*o.format);
    if (!formatEntry) return UsageError("unknown format " + *o.format);
  }
  if (command->run == nullptr) return ListDevices();

  CliHost host;
  platform::SteadyClock clock;
  auto programmer = std::make_unique<core::Programmer>(host, clock);
  core::Programmer& p = *programmer;
  p.ownerCopier = platform::CopyOwner;
  host.attach(&p);

  // The window program's stored settings give the defaults; the command line never writes them.
  core::SettingsFile settingsFile(platform::DefaultSettingsPath());
  const core::SettingsStore stored = settingsFile.Load();
  if (!settingsFile.warning().empty()) Explain(settingsFile.warning());
  if (auto error = core::LoadSettings(p, &stored)) std::cerr << "settings: " << *error << "\n";

  platform::PosixSerialPort port(&stored);
  if (o.port) {
    const auto number = ChoosePort(*o.port, port);
    if (!number) return UsageError("unknown port " + *o.port);
    p.cbPortChange(*number - 1);
  }
  if (o.device) {
    const auto entry = core::FindMenuEntry(*o.device);
    if (!entry) return UsageError("unknown device " + *o.device);
    if (!entry->enabled)
      return UsageError("device " + *o.device + " is disabled in the device menu");
    p.AT89C51_Click(*entry);
  }
  p.ClearBuf(1);
  if (p.state.bufferSize == 0) {
    p.Message("Please select a Device Type", 1);
    return UsageError("choose a chip with -d NAME; `vantorelle-cli devices` lists them");
  }
  // After the selection, which puts the mode back to 0. Mode 3 is what the window does not
  // offer for the 20-pin chips.
  const int lockMode = o.lockMode.value_or(0);
  if (lockMode == 3 && !p.model.rbLock123Enabled)
    return UsageError("lock mode 3 is not offered for the " + p.model.edDevice);
  p.rbLock0Click(lockMode);

  link::ProgrammerLink programmerLink(p, port);
  link::ChipCommands chip(p, programmerLink);
  files::ImageFiles files(p);
  host.showProgress = !o.quiet && ::isatty(STDERR_FILENO);
  InstallSignalHandlers();

  Session session{o, p, chip, files, formatEntry};
  const int exit = command->run(session);
  return gSignal != 0 ? 128 + gSignal : exit;
}
