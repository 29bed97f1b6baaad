// vantorelle-cli: every chip and file command of the programmer from a command line, through
// the same core functions the window uses, with the same messages. Success is what the commands
// report as their outcome, never what their messages say. Several boards run side by side, one
// thread and one programmer each: the core keeps no state outside its objects.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/cli_console.h"
#include "core/device_catalogue.h"
#include "core/format.h"
#include "core/lifecycle.h"
#include "files/image_files.h"
#include "link/chip_commands.h"
#include "platform/cli_serial_port.h"
#include "platform/file_owner.h"
#include "platform/settings_location.h"
#include "platform/steady_clock.h"
#include "platform/terminal.h"

namespace {

using namespace vantorelle;

// The signal that asked the program to stop (SIGINT, SIGTERM, SIGHUP), or 0.
volatile std::sig_atomic_t gSignal = 0;
void OnSignal(int signal) {
  gSignal = signal;
}

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsageLine =
    "usage: vantorelle-cli [-p PORT]... [-d DEVICE] [-l MODE] [-e] [-F] [-s] [-i FORMAT] "
    "[-f FORMAT] [--repeat] [--log FILE] [-q] COMMAND [ARGS]";

const char* kHelp = R"(Commands
  devices             the catalogue: name, size in bytes, device command, size command
  read OUT            read the chip, then save the buffer as OUT
  program IN          load IN, check the chip's signature, then program (with its verify and lock steps)
  verify IN           load IN, then verify
  blank | id | version
  erase               check the chip's signature, then erase
  lock                write the lock bits of -l (required)
  convert IN OUT      load IN, save the buffer as OUT
  checksum IN [--crc] load IN, print the checksum text of the chip image
Options
  -p, --port PORT     Com1..Com4, COM1..COM4 or 1..4 (resolved as the window program resolves them),
                      a device path, or a device name under /dev (ttyUSB0). Give it several times to
                      run program, verify, blank, erase, id, lock or version on every board at once
  -d, --device NAME   a chip of the device menu, case-insensitive; a disabled entry is refused
  -l, --lock MODE     1..3 (0 = none), the lock mode of program and lock; mode 3 is not offered for
                      the 20-pin chips (AT89C1051, AT89C1051U, AT89C2051, AT89C4051)
  -e, --erase         program: erase the chip first
  -F, --force         program, erase: write without checking the chip's signature
  -s, --ignore-size   program or verify the chip's part of an image that reaches past the chip
  -i, --input-format FMT  auto | bin | hex | srec | eep: how IN is read. auto: by extension, .hex
                      .ihx .ihex Intel HEX, .eep EEP, .s .s19 .s2 .s3 .mot .srec .s28 .s37 .sx
                      S-records, anything else binary
  -f, --format FMT    bin | hex | srec | rom | eep: how OUT is written; default from its extension
                      (.hex .ihx .ihex hex, .eep eep, S-record names srec, .rom rom, anything else
                      bin). OUT is written under exactly the name given
  --repeat            after each run, ask for the next chip; stop at q or the end of input
  --log FILE          append one CSV row per chip and board: time, port, device, signature,
                      image checksum, result, seconds
  -q, --quiet         no progress bars
  -h, --help          usage;  -V, --version
Exit status: 0 success (every board, every chip), 1 failure, 2 usage error, 128+N when stopped by
signal N.
)";

int UsageError(const std::string& message) {
  std::cerr << "vantorelle-cli: " << message << "\n" << kUsageLine << "\n";
  return kExitUsage;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A chip's name as the catalogue and the identification table compare: no blanks, upper case
// (the table names the AT89C1051U " AT89C1051 U").
std::string ChipKey(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (c != ' ') key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return key;
}

struct Options {
  std::vector<std::string> ports;
  std::optional<std::string> device, format, logPath;
  std::optional<int> lockMode;
  std::optional<files::InputFormat> inputFormat;  // nothing: by extension
  bool quiet = false;
  bool crc = false;
  bool ignoreSize = false;
  bool force = false;
  bool erase = false;
  bool repeat = false;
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

// -i FMT other than auto: the loader it names.
std::optional<files::InputFormat> InputFormatFor(const std::string& format) {
  static const std::pair<const char*, files::InputFormat> kFormats[] = {
      {"bin", files::InputFormat::Binary},
      {"hex", files::InputFormat::Hex},
      {"srec", files::InputFormat::SRecord},
      {"eep", files::InputFormat::Eep}};
  for (const auto& [name, value] : kFormats) {
    if (Lower(format) == name) return value;
  }
  return std::nullopt;
}

int SaveEntryForPath(const std::string& path) {
  if (files::UpperExtension(path) == ".ROM") return 4;
  switch (files::FormatForExtension(path, true)) {
    case files::InputFormat::Hex:
      return 2;
    case files::InputFormat::Eep:
      return 5;
    case files::InputFormat::SRecord:
      return 3;
    default:
      return 1;
  }
}

std::string Escape(std::string_view command) {
  std::string out;
  for (char c : command) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

const char* ResultName(core::Result result) {
  switch (result) {
    case core::Result::Succeeded:
      return "ok";
    case core::Result::Failed:
      return "failed";
    case core::Result::Cancelled:
      return "cancelled";
    case core::Result::Refused:
      return "refused";
    case core::Result::None:
      break;
  }
  return "failed";
}

// Status messages through the console, a signal as the Cancel button, the progress of its board.
class CliHost : public core::Host {
 public:
  CliHost(cli::Console& console, std::size_t slot, std::string prefix)
      : console_(console), slot_(slot), prefix_(std::move(prefix)) {}
  void attach(core::Programmer* programmer) { programmer_ = programmer; }
  void pumpEvents() override {
    // A signal cancels through the Cancel button's path: the loop ends with its closing
    // sequence, so the board is never left inside a stream.
    if (gSignal != 0 && programmer_ != nullptr) programmer_->btnCancelClick();
    if (programmer_ != nullptr && programmer_->model.progress.gaugeVisible) {
      const auto& g = programmer_->model.progress;
      console_.Progress(slot_, g.value, g.maxValue);
    }
  }
  void playSound(std::int32_t) override {}
  void repaintNow() override {}
  void messageShown(std::string_view text, std::int32_t) override {
    // An operation opening its progress display shows its caption: the clock starts anew.
    if (programmer_ != nullptr && programmer_->model.progress.panelVisible &&
        text == programmer_->model.progress.caption) {
      console_.StartProgress(slot_, prefix_);
    }
    console_.Status(prefix_, core::DisplayText(text));
  }

 private:
  cli::Console& console_;
  std::size_t slot_;
  std::string prefix_;
  core::Programmer* programmer_ = nullptr;
};

// One board: its port, its programmer and what its last chip came to.
struct Board {
  Board(const Options& options, cli::Console& console, std::size_t slot, std::string portName,
        bool several, const core::SettingsStore& stored)
      : o(options),
        console(console),
        slot(slot),
        portName(std::move(portName)),
        prefix(several ? this->portName + ": " : std::string()),
        host(console, slot, prefix),
        programmer(std::make_unique<core::Programmer>(host, clock)),
        p(*programmer),
        port(&stored),
        link(p, port),
        chip(p, link),
        files(p) {
    p.ownerCopier = platform::CopyOwner;
    files.exactSaveName = true;
    host.attach(&p);
  }
  void Explain(const std::string& text) { console.Status(prefix, "vantorelle-cli: " + text); }
  void Output(const std::string& text) { console.Output(prefix + text + "\n"); }

  const Options& o;
  cli::Console& console;
  std::size_t slot;
  std::string portName;  // as given, for the prefix and the summary
  std::string prefix;
  CliHost host;
  platform::SteadyClock clock;
  std::unique_ptr<core::Programmer> programmer;
  core::Programmer& p;
  platform::CliSerialPort port;
  link::ProgrammerLink link;
  link::ChipCommands chip;
  files::ImageFiles files;
  std::optional<int> formatEntry;

  // The last chip's run.
  core::Result result = core::Result::None;
  std::string signature;
  std::string imageChecksum;
  double seconds = 0;
};

// The second line for a failure whose status text does not say why.
void ExplainFailure(Board& b, const core::Outcome& outcome) {
  using core::Cause;
  switch (outcome.cause) {
    case Cause::PortNotOpened:
      b.Explain("cannot open " +
                (outcome.detail.empty() ? std::string("the port") : outcome.detail));
      break;
    case Cause::NoBoardAnswer:
      b.Explain("no answer from the board on " + outcome.detail +
                ": check its power and the cable");
      break;
    case Cause::FirmwareCheck:
      b.Explain("the board on " + outcome.detail +
                " answered, but not with its firmware check string: is it a Vantorelle board?");
      break;
    case Cause::BoardNotReady:
      b.Explain("the board on " + outcome.detail + " did not report ready for the chip");
      break;
    case Cause::StreamStopped:
      b.Explain("the board stopped answering: check its power and the cable, then try again");
      break;
    case Cause::NoVerdict:
      b.Explain("no erase verdict came from the board on " + outcome.detail +
                ": the chip may not be erased (check with blank)");
      break;
    case Cause::File:
      if (!outcome.detail.empty()) b.Explain(outcome.detail);
      break;
    default:
      break;
  }
}

int Finish(Board& b) {
  b.result = b.p.outcome.result;
  if (b.p.outcome.succeeded()) return kExitOk;
  if (b.result == core::Result::None) b.result = core::Result::Failed;
  ExplainFailure(b, b.p.outcome);
  return kExitFailure;
}

int Fail(Board& b, core::Result result = core::Result::Failed) {
  b.result = result;
  return kExitFailure;
}

// A file loaded as binary whose first characters look like records was probably meant as such.
void WarnIfRecordsLoadedAsBinary(Board& b, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[3] = {};
  in.read(head, sizeof head);
  if (in.gcount() < 3) return;
  const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  const char* kind = nullptr;
  if (head[0] == ':' && hex(head[1]) && hex(head[2])) kind = "Intel HEX";
  if (head[0] == 'S' && head[1] >= '0' && head[1] <= '9' && hex(head[2])) kind = "S-records";
  if (kind != nullptr) {
    b.Explain(std::string("warning: ") + path + " was loaded as binary but looks like " + kind +
              "; use -i " + (kind[0] == 'I' ? "hex" : "srec") + " to read it as such");
  }
}

bool Load(Board& b, const std::string& path) {
  const files::InputFormat format = b.o.inputFormat.value_or(files::FormatForExtension(path, true));
  b.files.LoadFile(path, format);
  if (!b.p.outcome.succeeded()) {
    Finish(b);
    return false;
  }
  if (format == files::InputFormat::Binary) WarnIfRecordsLoadedAsBinary(b, path);
  b.imageChecksum = b.p.model.edChecksum;
  return true;
}

int Save(Board& b, const std::string& path) {
  b.files.mnuSaveClick(path, b.formatEntry.value_or(SaveEntryForPath(path)));
  return Finish(b);
}

// An image reaching past the chip: refused for program and verify unless -s is given.
bool ImageFits(Board& b, const std::string& path, bool warnOnly) {
  const std::uint64_t end = b.files.imageEnd();
  const std::uint32_t size = b.p.state.bufferSize;
  if (end <= size) return true;
  const std::string what =
      core::Format("%s holds data up to 0x%llX (%llu bytes), past the %s's %u bytes", path.c_str(),
                   static_cast<unsigned long long>(end - 1), static_cast<unsigned long long>(end),
                   b.p.model.edDevice.c_str(), size);
  if (warnOnly) {
    b.Explain("warning: " + what + "; only the first " + std::to_string(size) +
              " bytes are written");
    return true;
  }
  if (b.o.ignoreSize) {
    b.Explain("warning: " + what + "; only the chip's part is used (-s)");
    return true;
  }
  b.Explain(what + ": nothing was sent to the board; use -s to use the chip's part anyway");
  return false;
}

// Reads the signature with the Electronic ID exchange and compares it with the chosen chip:
// they match when the identification table names the chosen catalogue entry. Nothing is
// written on a mismatch or when no chip answers.
bool SignatureMatches(Board& b) {
  b.chip.GetID_Cick();
  if (!b.p.outcome.succeeded()) {
    Finish(b);
    return false;
  }
  const auto& s = b.p.state;
  const std::uint8_t m = s.signatureManufacturer;
  const std::uint8_t d = s.signatureDevice;
  b.signature = core::Format("%02X%02X%02X", m, d, s.signatureThirdByte);
  const std::string codes = core::Format("0x%02X 0x%02X", m, d);
  if ((m == 0xFF && d == 0xFF) || (m == 0x00 && d == 0x00)) {
    b.Explain("no chip answers in the socket (signature " + codes +
              "): check that the chip sits in the socket, the right way round; nothing was "
              "written");
    Fail(b);
    return false;
  }
  const std::string inSocket = ChipKey(b.p.model.idPanel.edDeviceName);
  if (inSocket != ChipKey(b.p.model.edDevice)) {
    b.Explain("the chip in the socket is " +
              (inSocket.empty() ? std::string("unknown") : inSocket) + " (" + codes +
              "), not the chosen " + b.p.model.edDevice +
              ": nothing was written (use -F to write anyway)");
    Fail(b);
    return false;
  }
  return true;
}

int CmdRead(Board& b) {
  b.chip.mnuReadClick();
  if (!b.p.outcome.succeeded()) return Finish(b);
  return Save(b, b.o.args[1]);
}

int CmdProgram(Board& b) {
  if (!Load(b, b.o.args[1])) return kExitFailure;
  if (!ImageFits(b, b.o.args[1], false)) return Fail(b);
  if (!b.o.force && !SignatureMatches(b)) return kExitFailure;
  if (b.o.erase) {
    b.chip.mnuEraseClick();
    if (!b.p.outcome.succeeded()) return Finish(b);
  }
  b.chip.mnuProgramClick();
  if (b.p.outcome.result == core::Result::Cancelled)
    b.Explain("interrupted: the chip is only partly written; erase it and program it again");
  return Finish(b);
}

int CmdVerify(Board& b) {
  if (!Load(b, b.o.args[1])) return kExitFailure;
  if (!ImageFits(b, b.o.args[1], false)) return Fail(b);
  b.chip.mnuVerifyClick();
  return Finish(b);
}

int CmdBlank(Board& b) {
  b.chip.mnuBlankClick();
  return Finish(b);
}

int CmdErase(Board& b) {
  if (!b.o.force && !SignatureMatches(b)) return kExitFailure;
  b.chip.mnuEraseClick();
  if (gSignal != 0) b.Explain("interrupted: the chip may be only partly erased; erase it again");
  return Finish(b);
}

int CmdId(Board& b) {
  b.chip.GetID_Cick();
  if (b.p.outcome.succeeded()) {
    const auto& id = b.p.model.idPanel;
    const auto& s = b.p.state;
    b.signature = core::Format("%02X%02X%02X", s.signatureManufacturer, s.signatureDevice,
                               s.signatureThirdByte);
    b.Output(id.edManufacID + '\t' + id.edManufacName);
    b.Output(id.edDeviceID + '\t' + id.edDeviceName);
  }
  return Finish(b);
}

int CmdLock(Board& b) {
  b.chip.sbLockBitClick();
  return Finish(b);
}

int CmdVersion(Board& b) {
  b.chip.QueryVersion();
  if (b.p.outcome.succeeded()) b.Output(b.p.model.edVersion);
  return Finish(b);
}

int CmdConvert(Board& b) {
  if (!Load(b, b.o.args[1])) return kExitFailure;
  ImageFits(b, b.o.args[1], true);
  return Save(b, b.o.args[2]);
}

int CmdChecksum(Board& b) {
  if (!Load(b, b.o.args[1])) return kExitFailure;
  b.p.cbCheckTypeChange(b.o.crc ? 1 : 0);
  b.Output(b.p.model.edChecksum);
  b.result = core::Result::Succeeded;
  return kExitOk;
}

struct Command {
  const char* name;
  std::size_t args;
  bool severalBoards;  // may run on several boards at once, and be repeated
  int (*run)(Board&);
};

constexpr Command kCommands[] = {
    {"devices", 0, false, nullptr},
    {"read", 1, false, CmdRead},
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
      std::cout << "vantorelle-cli " VANTORELLE_VERSION "\n";
      return kExitOk;
    }
    if (arg == "-q" || arg == "--quiet") {
      o.quiet = true;
    } else if (arg == "--crc") {
      o.crc = true;
    } else if (arg == "-s" || arg == "--ignore-size") {
      o.ignoreSize = true;
    } else if (arg == "-F" || arg == "--force") {
      o.force = true;
    } else if (arg == "-e" || arg == "--erase") {
      o.erase = true;
    } else if (arg == "--repeat") {
      o.repeat = true;
    } else if (arg == "-p" || arg == "--port" || arg == "-d" || arg == "--device" || arg == "-l" ||
               arg == "--lock" || arg == "-f" || arg == "--format" || arg == "-i" ||
               arg == "--input-format" || arg == "--log") {
      const auto v = value();
      if (!v) return UsageError("option " + arg + " needs a value");
      if (arg == "-p" || arg == "--port") {
        o.ports.push_back(*v);
      } else if (arg == "-d" || arg == "--device") {
        o.device = *v;
      } else if (arg == "-f" || arg == "--format") {
        o.format = *v;
      } else if (arg == "--log") {
        o.logPath = *v;
      } else if (arg == "-i" || arg == "--input-format") {
        o.inputFormat = InputFormatFor(*v);  // auto: by extension
        if (!o.inputFormat && Lower(*v) != "auto") return UsageError("unknown input format " + *v);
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
std::optional<int> ChoosePort(const std::string& given, platform::CliSerialPort& port) {
  const std::string name = Lower(given);
  if (name.size() == 4 && name.starts_with("com") && name[3] >= '1' && name[3] <= '4')
    return name[3] - '0';
  if (name.size() == 1 && name[0] >= '1' && name[0] <= '4') return name[0] - '0';
  if (given.empty()) return std::nullopt;
#ifdef _WIN32
  port.overridePath("COM1", given);  // COM7, \\.\COM12 or any device name, as written
#else
  port.overridePath("COM1", given.find('/') != std::string::npos ? given : "/dev/" + given);
#endif
  return 1;
}

// Chooses the board's port, chip and lock mode; a usage error's exit status, or nothing.
std::optional<int> SetUpBoard(Board& b, const core::SettingsStore& stored) {
  if (auto error = core::LoadSettings(b.p, &stored)) b.Explain("settings: " + *error);
  if (!b.o.ports.empty()) {
    const auto number = ChoosePort(b.portName, b.port);
    if (!number) return UsageError("unknown port " + b.portName);
    b.p.cbPortChange(*number - 1);
  }
  if (b.o.device) {
    const auto entry = core::FindMenuEntry(*b.o.device);
    if (!entry) return UsageError("unknown device " + *b.o.device);
    if (!entry->enabled)
      return UsageError("device " + *b.o.device + " is disabled in the device menu");
    b.p.AT89C51_Click(*entry);
  }
  b.p.ClearBuf(1);
  if (b.p.state.bufferSize == 0) {
    b.p.Message("Please select a Device Type", 1);
    return UsageError("choose a chip with -d NAME; `vantorelle-cli devices` lists them");
  }
  // After the selection, which puts the mode back to 0. Mode 3 is what the window does not
  // offer for the 20-pin chips.
  const int lockMode = b.o.lockMode.value_or(0);
  if (lockMode == 3 && !b.p.model.rbLock123Enabled)
    return UsageError("lock mode 3 is not offered for the " + b.p.model.edDevice);
  b.p.rbLock0Click(lockMode);
  if (b.o.format) b.formatEntry = SaveEntryFor(*b.o.format);
  return std::nullopt;
}

// One CSV row per chip and board, with a header when the file is new.
class ProductionLog {
 public:
  explicit ProductionLog(std::string path) : path_(std::move(path)) {}
  bool Append(const Board& b) {
    std::error_code ec;
    const bool fresh =
        !std::filesystem::exists(path_, ec) || std::filesystem::file_size(path_, ec) == 0;
    std::ofstream out(path_, std::ios::app);
    if (fresh) out << "time,port,device,signature,image checksum,result,seconds\n";
    const std::time_t now = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S%z", std::localtime(&now));
    out << stamp << ',' << Csv(b.portName) << ',' << Csv(b.p.model.edDevice) << ',' << b.signature
        << ',' << Csv(Trim(b.imageChecksum)) << ',' << ResultName(b.result) << ','
        << core::Format("%.2f", b.seconds) << '\n';
    return static_cast<bool>(out.flush());
  }

 private:
  static std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first);
  }
  static std::string Csv(const std::string& s) {
    if (s.find_first_of(",\"\n") == std::string::npos) return s;
    std::string quoted = "\"";
    for (char c : s) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
  }
  std::string path_;
};

// Runs the command on every board at once and waits for all of them; a failing board never
// stops the others.
void RunOnAll(std::vector<std::unique_ptr<Board>>& boards, int (*run)(Board&)) {
  auto timed = [run](Board& b) {
    b.result = core::Result::None;
    b.signature.clear();
    b.imageChecksum.clear();
    const auto start = std::chrono::steady_clock::now();
    run(b);
    b.console.EndProgress(b.slot);
    b.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  if (boards.size() == 1) {
    timed(*boards.front());
    return;
  }
  std::vector<std::thread> threads;
  for (auto& b : boards) threads.emplace_back(timed, std::ref(*b));
  for (auto& t : threads) t.join();
}

void PrintSummary(const std::vector<std::unique_ptr<Board>>& boards) {
  std::size_t width = 4;
  for (const auto& b : boards) width = std::max(width, b->portName.size());
  std::fprintf(stderr, "%-*s  %-10s  %-9s  %s\n", static_cast<int>(width), "PORT", "CHIP", "RESULT",
               "SECONDS");
  for (const auto& b : boards) {
    std::fprintf(stderr, "%-*s  %-10s  %-9s  %.2f\n", static_cast<int>(width), b->portName.c_str(),
                 b->p.model.edDevice.c_str(), ResultName(b->result), b->seconds);
  }
}

// Asks for the next chip; false at q, at the end of input or after a signal.
bool NextChip() {
  std::cerr << "insert the next chip and press Enter (q to stop) " << std::flush;
  std::string line;
  const bool ok = static_cast<bool>(std::getline(std::cin, line)) && gSignal == 0;
  if (!ok || !platform::StdinIsTerminal()) std::cerr << std::endl;  // the answer ended no line here
  if (!ok) return false;
  return line.empty() || (line[0] != 'q' && line[0] != 'Q');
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
  if (o.ports.size() > 1 && !command->severalBoards) return UsageError(name + " takes one port");
  if ((o.repeat || o.logPath) && !command->severalBoards)
    return UsageError("--repeat and --log belong to the chip commands but read");
  if (o.format && !SaveEntryFor(*o.format)) return UsageError("unknown format " + *o.format);
  if (command->run == nullptr) return ListDevices();

  // The window program's stored settings give the defaults; the command line never writes them.
  std::string warning;
  const core::SettingsStore stored = platform::LoadStoredSettings(&warning);
  if (!warning.empty()) std::cerr << "vantorelle-cli: " << warning << std::endl;

  const bool several = o.ports.size() > 1;
  std::vector<std::string> ports = o.ports;
  if (ports.empty()) ports.emplace_back();  // the stored port
  const bool progress = !o.quiet && platform::StderrIsTerminal();
  if (progress) platform::EnableTerminalEscapes();
  cli::Console console(ports.size(), progress);
  std::vector<std::unique_ptr<Board>> boards;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    boards.push_back(std::make_unique<Board>(o, console, i, ports[i], several, stored));
    if (const auto exit = SetUpBoard(*boards.back(), stored)) return *exit;
  }
  // A stop request cancels through the Cancel button's path; a closed pipe and the file-size
  // limit come back as write errors instead of killing the program halfway through a save.
  platform::InstallStopHandler(OnSignal);

  std::optional<ProductionLog> log;
  if (o.logPath) log.emplace(*o.logPath);
  int good = 0, failed = 0;
  for (;;) {
    RunOnAll(boards, command->run);
    for (const auto& b : boards) {
      (b->result == core::Result::Succeeded ? good : failed) += 1;
      if (log && !log->Append(*b))
        std::cerr << "vantorelle-cli: cannot write " << *o.logPath << "\n";
    }
    if (several) PrintSummary(boards);
    if (!o.repeat || gSignal != 0 || !NextChip()) break;
  }
  if (o.repeat) std::cerr << "chips: " << good << " good, " << failed << " failed" << std::endl;
  platform::StopHandled();
  if (gSignal != 0) return 128 + gSignal;
  return failed == 0 ? kExitOk : kExitFailure;
}
