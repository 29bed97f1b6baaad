// vantorelle-cli: every chip and file command of the programmer from a command line, through
// the same core functions the window uses, with the same messages.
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
#include "platform/posix_serial_port.h"
#include "platform/settings_location.h"
#include "platform/steady_clock.h"

namespace {

using namespace vantorelle;

volatile std::sig_atomic_t gInterrupted = 0;
void OnInterrupt(int) {
  gInterrupted = 1;
}

constexpr const char* kUsageLine =
    "usage: vantorelle-cli [-p PORT] [-d DEVICE] [-l MODE] [-f FORMAT] [-q] COMMAND [ARGS]";

const char* kHelp = R"(Commands
  devices             the catalogue: name, size in bytes, device command, size command
  read OUT            read the chip, then save the buffer as OUT
  program IN          load IN with the Load command's rules, then program (with its verify and lock steps)
  verify IN           load IN, then verify
  blank | erase | id | lock | version
  convert IN OUT      load IN with the Load command's rules, save the buffer as OUT with the Save As rules
  checksum IN [--crc] load IN, print the checksum text of the chip image
Options
  -p, --port PORT     Com1..Com4, COM1..COM4 or 1..4 (resolved as the window program resolves them), or a device path
  -d, --device NAME   a chip of the device menu, case-insensitive; a disabled entry is refused
  -l, --lock MODE     0..3, the lock mode used by program and lock (default 0)
  -f, --format FMT    bin | hex | srec | rom | eep: the Save As entry for read and convert; default from the
                      output's extension (.hex hex, .eep eep, .s .s19 .s2 .s3 srec, .rom rom, anything else bin)
  -q, --quiet         no progress bar
  -h, --help          usage;  -V, --version
Exit status: 0 success, 1 failure, 2 usage error.
)";

int UsageError(const std::string& message) {
  std::cerr << "vantorelle-cli: " << message << "\n" << kUsageLine << "\n";
  return 2;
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
    if (gInterrupted && programmer_ != nullptr) programmer_->btnCancelClick();
    if (showProgress && programmer_ != nullptr && programmer_->model.progress.gaugeVisible) {
      DrawProgress();
    }
  }
  void playSound(std::int32_t) override {}
  void repaintNow() override {}
  void messageShown(std::string_view text, std::int32_t kind) override {
    ClearProgress();
    std::cerr << core::DisplayText(text) << std::endl;
    messages.emplace_back(text);
    if (kind == 1) failed = true;
    // An operation opening its progress display shows its caption: the clock starts anew.
    if (programmer_ != nullptr && programmer_->model.progress.panelVisible &&
        text == programmer_->model.progress.caption) {
      started_ = std::chrono::steady_clock::now();
    }
  }

  bool Saw(std::string_view text) const {
    return std::find(messages.begin(), messages.end(), text) != messages.end();
  }

  bool showProgress = false;
  bool failed = false;
  std::vector<std::string> messages;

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
  int lockMode = 0;
  bool quiet = false;
  bool crc = false;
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

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (arg == "-h" || arg == "--help") {
      std::cout << kUsageLine << "\n\n" << kHelp;
      return 0;
    }
    if (arg == "-V" || arg == "--version") {
      std::cout << "vantorelle-cli 0.5\n";
      return 0;
    }
    if (arg == "-q" || arg == "--quiet") {
      o.quiet = true;
    } else if (arg == "--crc") {
      o.crc = true;
    } else if (arg == "-p" || arg == "--port" || arg == "-d" || arg == "--device" || arg == "-l" ||
               arg == "--lock" || arg == "-f" || arg == "--format") {
      const auto v = value();
      if (!v) return UsageError("option " + arg + " needs a value");
      if (arg == "-p" || arg == "--port")
        o.port = *v;
      else if (arg == "-d" || arg == "--device")
        o.device = *v;
      else if (arg == "-f" || arg == "--format")
        o.format = *v;
      else {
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
  if (o.args.empty()) return UsageError("no command");
  const std::string command = o.args[0];
  struct Arity {
    const char* name;
    std::size_t args;
  };
  static const Arity kCommands[] = {{"devices", 0}, {"read", 1},    {"program", 1}, {"verify", 1},
                                    {"blank", 0},   {"erase", 0},   {"id", 0},      {"lock", 0},
                                    {"version", 0}, {"convert", 2}, {"checksum", 1}};
  const auto known = std::find_if(std::begin(kCommands), std::end(kCommands),
                                  [&](const Arity& a) { return command == a.name; });
  if (known == std::end(kCommands)) return UsageError("unknown command " + command);
  if (o.args.size() != known->args + 1) return UsageError(command + ": wrong number of arguments");
  if (o.crc && command != "checksum") return UsageError("--crc belongs to checksum");
  std::optional<int> formatEntry;
  if (o.format) {
    formatEntry = SaveEntryFor(*o.format);
    if (!formatEntry) return UsageError("unknown format " + *o.format);
  }

  if (command == "devices") {
    std::printf("%-12s %6s  %-8s %s\n", "NAME", "BYTES", "DEVICE", "SIZE");
    for (const auto& entry : core::VantorelleMenu()) {
      if (entry.separator) continue;
      const auto row = core::FindDevice(entry.tag);
      std::printf("%-12s %6u  %-8s %s%s\n", std::string(entry.caption).c_str(), row->bufferSize,
                  Escape(row->deviceCommand).c_str(), Escape(row->sizeCommand).c_str(),
                  entry.enabled ? "" : "  (disabled)");
    }
    return 0;
  }

  CliHost host;
  platform::SteadyClock clock;
  auto programmer = std::make_unique<core::Programmer>(host, clock);
  core::Programmer& p = *programmer;
  host.attach(&p);

  // The window program's stored settings give the defaults; the command line never writes them.
  core::SettingsFile settingsFile(platform::DefaultSettingsPath());
  const core::SettingsStore stored = settingsFile.Load();
  if (auto error = core::LoadSettings(p, &stored)) std::cerr << "settings: " << *error << "\n";
  host.messages.clear();

  platform::PosixSerialPort port(&stored);
  if (o.port) {
    const std::string name = Lower(*o.port);
    int number = 0;
    if (name.size() == 4 && name.starts_with("com") && name[3] >= '1' && name[3] <= '4') {
      number = name[3] - '0';
    } else if (name.size() == 1 && name[0] >= '1' && name[0] <= '4') {
      number = name[0] - '0';
    } else if (o.port->find('/') != std::string::npos) {
      number = 1;
      port.overridePath("COM1", *o.port);
    } else {
      return UsageError("unknown port " + *o.port);
    }
    p.cbPortChange(number - 1);
  }
  if (o.device) {
    const auto entry = core::FindMenuEntry(*o.device);
    if (!entry) return UsageError("unknown device " + *o.device);
    if (!entry->enabled)
      return UsageError("device " + *o.device + " is disabled in the device menu");
    p.AT89C51_Click(*entry);
  }
  p.rbLock0Click(o.lockMode);  // after the selection, which puts the mode back to 0
  p.ClearBuf(1);
  if (p.state.bufferSize == 0) {
    p.Message("Please select a Device Type", 1);
    return 1;
  }

  link::ProgrammerLink programmerLink(p, port);
  link::ChipCommands chip(p, programmerLink);
  files::ImageFiles files(p);
  host.showProgress = !o.quiet && ::isatty(STDERR_FILENO);
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  ::sigaction(SIGINT, &sa, nullptr);

  auto load = [&](const std::string& path) {
    files.mnuLoadClick(path);
    return !host.failed;
  };
  auto save = [&](const std::string& path) {
    files.mnuSaveClick(path, formatEntry.value_or(SaveEntryForPath(path)));
    return !host.failed;
  };

  bool ok = false;
  if (command == "read") {
    chip.mnuReadClick();
    ok = host.Saw("Chip read OK") && !host.failed && save(o.args[1]);
  } else if (command == "program") {
    if (load(o.args[1])) {
      chip.mnuProgramClick();
      ok = !host.failed && host.Saw("Device Program DATA and LockBit OK");
    }
  } else if (command == "verify") {
    if (load(o.args[1])) {
      chip.mnuVerifyClick();
      ok = !host.failed && host.Saw("Device Verify OK");
    }
  } else if (command == "blank") {
    chip.mnuBlankClick();
    ok = !host.failed && host.Saw("Device Blank OK");
  } else if (command == "erase") {
    chip.mnuEraseClick();
    ok = host.Saw("Device Erase OK");
  } else if (command == "id") {
    p.model.idPanel.visible = false;
    chip.GetID_Cick();
    const auto& id = p.model.idPanel;
    ok = id.visible;
    if (ok)
      std::cout << id.edManufacID << '\t' << id.edManufacName << '\n'
                << id.edDeviceID << '\t' << id.edDeviceName << '\n';
  } else if (command == "lock") {
    chip.sbLockBitClick();
    ok = p.state.lockMode == 0 || host.Saw("Device LockBit OK");
  } else if (command == "version") {
    chip.QueryVersion();
    ok = host.Saw("Communicate Vantorelle OK");
    if (ok) std::cout << p.model.edVersion << '\n';
  } else if (command == "convert") {
    ok = load(o.args[1]) && save(o.args[2]);
  } else if (command == "checksum") {
    ok = load(o.args[1]);
    if (ok) {
      p.cbCheckTypeChange(o.crc ? 1 : 0);
      std::cout << p.model.edChecksum << '\n';
    }
  }
  return ok && !gInterrupted ? 0 : 1;
}
