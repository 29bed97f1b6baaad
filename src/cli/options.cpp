#include "cli/options.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/habits.h"
#include "cli/help_text.h"
#include "core/text.h"
#include "platform/port_names.h"

namespace vantorelle::cli {
namespace {

constexpr const char* kUsageLine = "usage: vantorelle-cli [OPTION]... COMMAND [ARGS]";

// -i FMT other than auto: the loader it names.
std::optional<files::InputFormat> InputFormatFor(const std::string& format) {
  // "auto" is left out on purpose: it comes back as nothing, like an unknown word, and TakeValue
  // tells the two apart.
  static const std::pair<const char*, files::InputFormat> kFormats[] = {
      {"bin", files::InputFormat::Binary},
      {"hex", files::InputFormat::Hex},
      {"srec", files::InputFormat::SRecord},
      {"eep", files::InputFormat::Eep}};
  for (const auto& [name, value] : kFormats) {
    if (core::Lower(format) == name) return value;
  }
  return std::nullopt;
}

// Takes a whole decimal number from 1 to kMaxTimeoutMs. Empty text, a leading blank or plus sign,
// and a number too large for int fail in from_chars; "0" and "-5" parse but fail the range test.
std::optional<int> ParseTimeout(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use and still reports success, so the end
  // has to be checked too: "100ms" yields 100 with the end at "m" and is refused.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < 1 || value > kMaxTimeoutMs) return std::nullopt;
  return value;
}

}  // namespace

int UsageError(const std::string& message, const std::optional<std::string>& hint) {
  std::cerr << "vantorelle-cli: " << message << "\n";
  if (hint) std::cerr << *hint << "\n";
  std::cerr << kUsageLine << "\n";
  return kExitUsage;
}

// The entry numbers must agree with those SaveEntryForPath returns, since both name the same
// writers. "rom" is a format for output only; InputFormatFor does not know it.
std::optional<int> SaveEntryFor(const std::string& format) {
  static const std::pair<const char*, int> kFormats[] = {
      {"bin", 1}, {"hex", 2}, {"srec", 3}, {"rom", 4}, {"eep", 5}};
  for (const auto& [name, entry] : kFormats) {
    if (core::Lower(format) == name) return entry;
  }
  return std::nullopt;
}

// Unlike SaveEntryFor this has an answer for whatever path it gets, so a mistyped extension is not
// reported here.
int SaveEntryForPath(const std::string& path) {
  // Tested ahead of the switch because no case there yields 4: without this line, "out.rom" could
  // not reach the ROM writer.
  if (files::UpperExtension(path) == ".ROM") return 4;
  switch (files::FormatForExtension(path, true)) {
    case files::InputFormat::Hex:
      return 2;
    case files::InputFormat::Eep:
      return 5;
    case files::InputFormat::SRecord:
      return 3;
    // Formats without a case of their own are written as plain binary.
    default:
      return 1;
  }
}

namespace {

using Taken = std::optional<int>;  // an exit status when the value is not one the option takes

template <bool Options::*Flag>
Taken SetFlag(const std::string&, Options& o) {
  o.*Flag = true;
  return std::nullopt;
}

template <std::optional<std::string> Options::*Field>
Taken SetText(const std::string& v, Options& o) {
  o.*Field = v;
  return std::nullopt;
}

Taken TakePort(const std::string& v, Options& o) {
  o.ports.push_back(v);
  return std::nullopt;
}

// --station-pub NAME=KEY: a station's public key, for report --verify's checkpoints.
Taken TakeStationPub(const std::string& v, Options& o) {
  const auto eq = v.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == v.size())
    return UsageError("--station-pub takes STATION=KEY (the station's .pub file, or its text)");
  o.stationPubs.emplace_back(v.substr(0, eq), v.substr(eq + 1));
  return std::nullopt;
}

Taken TakeCheckpointEvery(const std::string& v, Options& o) {
  const auto n = ParseDecimal(v);
  if (!n) return UsageError("--checkpoint-every takes a number of chips (0: only at the end)");
  o.checkpointEvery = *n;
  return std::nullopt;
}

Taken TakeLock(const std::string& v, Options& o) {
  if (v.size() != 1 || v[0] < '0' || v[0] > '3') return UsageError("--lock takes 0..3");
  o.lockMode = v[0] - '0';
  return std::nullopt;
}

Taken TakeInputFormat(const std::string& v, Options& o) {
  o.inputFormat = InputFormatFor(v);  // auto: by extension
  if (!o.inputFormat && core::Lower(v) != "auto") return UsageError("unknown input format " + v);
  return std::nullopt;
}

Taken TakeTimeout(const std::string& v, Options& o) {
  const auto ms = ParseTimeout(v);
  if (!ms) return UsageError("--timeout takes 1..60000 (milliseconds)");
  o.timeoutMs = *ms;
  return std::nullopt;
}

constexpr const char* kSerialField = "--serial takes ADDR,SIZE[,le|be|ascii|bcd]";

// --serial is a field for the chip commands and a chip's number for report: which one, the
// command decides once it is known (ParseOptions).
Taken TakeSerial(const std::string& v, Options& o) {
  o.serial = ParseSerialField(v);
  o.serialGiven = v;
  if (!o.serial && !ParseDecimal(v)) return UsageError(kSerialField);
  return std::nullopt;
}

Taken TakeQuantity(const std::string& v, Options& o) {
  const auto n = ParseDecimal(v);
  if (!n || *n == 0) return UsageError("--quantity takes a number of good chips, 1 or more");
  o.quantity = *n;
  return std::nullopt;
}

Taken TakeSerialStart(const std::string& v, Options& o) {
  const auto n = ParseDecimal(v);
  if (!n) return UsageError("--serial-start takes a decimal number");
  o.serialStart = *n;
  return std::nullopt;
}

Taken TakeSerialStep(const std::string& v, Options& o) {
  const auto n = ParseDecimal(v);
  if (!n || *n == 0) return UsageError("--serial-step takes a number, 1 or more");
  o.serialStep = *n;
  return std::nullopt;
}

Taken TakeMax(const std::string& v, Options& o) {
  const auto n = ParseDecimal(v);
  if (!n || *n == 0) return UsageError("--max takes a number of lines, 1 or more");
  o.maxLines = static_cast<std::size_t>(*n);
  return std::nullopt;
}

Taken Verbose(const std::string&, Options& o) {
  ++o.verbose;
  return std::nullopt;
}

// The command decides what --serial is: a field, or for report a chip's number.
std::optional<int> SerialForCommand(Options& o) {
  if (!o.serialGiven) return std::nullopt;
  if (!o.args.empty() && o.args[0] == "report") {
    o.serial.reset();
    o.chipSerial = ParseDecimal(*o.serialGiven);
    if (!o.chipSerial) return UsageError("report --serial takes a chip's serial number (decimal)");
  } else if (!o.serial) {
    return UsageError(kSerialField);
  }
  return std::nullopt;
}

// One option: its long name, its short one (0 for none), whether it takes a value, what it
// does with it, and the commands it belongs to with what a misplaced one is told (every
// command when none are named; job, report and db check their own).
struct OptionRow {
  const char* name;
  char shortName;
  bool value;
  Taken (*take)(const std::string& value, Options& o);
  std::string_view commands = {};
  const char* refusal = nullptr;
};

constexpr std::string_view kBoardCommands = "program verify blank erase id lock version diff run";
constexpr const char* kBoardOnly = "--repeat and --log belong to the chip commands but read";
constexpr const char* kReportOnly = "--since, --until and --csv belong to report";
constexpr const char* kJobNewOnly = "--quantity and --expires belong to job new";
constexpr const char* kRunOnly = "--trust belongs to run, job show and report, --key to job sign";

// In the order a misplaced one is reported. A job fixes --serial, --crc and -n's neighbours
// itself: run names them as fixed by the job.
constexpr OptionRow kOptionRows[] = {
    {"port", 'p', true, TakePort},
    {"device", 'd', true, SetText<&Options::device>},
    {"lock", 'l', true, TakeLock},
    {"format", 'f', true, SetText<&Options::format>},
    {"input-format", 'i', true, TakeInputFormat},
    {"since", 0, true, SetText<&Options::since>, "report", kReportOnly},
    {"until", 0, true, SetText<&Options::until>, "report", kReportOnly},
    {"csv", 0, false, SetFlag<&Options::csv>, "report", kReportOnly},
    {"verify", 0, false, SetFlag<&Options::verify>, "report", "--verify belongs to report"},
    {"html", 0, true, SetText<&Options::html>, "report", "--html belongs to report"},
    {"trust", 0, true, SetText<&Options::trust>, "run report", kRunOnly},
    {"key", 0, true, SetText<&Options::key>, "run", kRunOnly},
    {"station-key", 0, true, SetText<&Options::stationKey>, kBoardCommands,
     "--station-key and --checkpoint-every belong to the chip commands and run"},
    {"checkpoint-every", 0, true, TakeCheckpointEvery, kBoardCommands,
     "--station-key and --checkpoint-every belong to the chip commands and run"},
    {"station-pub", 0, true, TakeStationPub, "report", "--station-pub belongs to report"},
    {"crc", 0, false, SetFlag<&Options::crc>, "checksum run", "--crc belongs to checksum"},
    {"log", 0, true, SetText<&Options::logPath>, kBoardCommands, kBoardOnly},
    {"repeat", 0, false, SetFlag<&Options::repeat>, kBoardCommands, kBoardOnly},
    {"serial", 0, true, TakeSerial, "program run report",
     "--serial belongs to program (a field) and report (a chip's number)"},
    {"quantity", 0, true, TakeQuantity, "job", kJobNewOnly},
    {"expires", 0, true, SetText<&Options::expires>, "job", kJobNewOnly},
    {"dry-run", 'n', false, SetFlag<&Options::dryRun>, "program erase lock run",
     "-n belongs to program, erase and lock"},
    {"trace", 0, true, SetText<&Options::tracePath>},
    {"timeout", 0, true, TakeTimeout},
    {"serial-start", 0, true, TakeSerialStart},
    {"serial-file", 0, true, SetText<&Options::serialFile>},
    {"serial-step", 0, true, TakeSerialStep},
    {"series", 0, true, SetText<&Options::series>},
    {"max", 0, true, TakeMax},
    {"quiet", 'q', false, SetFlag<&Options::quiet>},
    {"verbose", 'v', false, Verbose},
    {"json", 0, false, SetFlag<&Options::json>},
    {"ignore-size", 's', false, SetFlag<&Options::ignoreSize>},
    {"force", 'F', false, SetFlag<&Options::force>},
    {"erase", 'e', false, SetFlag<&Options::erase>},
    {"station", 0, true, SetText<&Options::station>},
    {"operator", 0, true, SetText<&Options::operatorName>},
    {"lot", 0, true, SetText<&Options::lot>},
    {"db", 0, true, SetText<&Options::db>},
    {"require-db", 0, false, SetFlag<&Options::requireDb>},
    {"help", 'h', false, nullptr},
    {"version", 'V', false, nullptr},
};
constexpr std::size_t kOptionCount = std::size(kOptionRows);

// getopt_long's code of a row: its short name, or an index past every character.
constexpr int kLongOnly = 256;
int CodeOf(std::size_t row) {
  return kOptionRows[row].shortName != 0 ? kOptionRows[row].shortName
                                         : kLongOnly + static_cast<int>(row);
}

// The table as getopt_long reads it, ending in a row of zeros.
const std::array<option, kOptionCount + 1>& LongOptions() {
  static const std::array<option, kOptionCount + 1> table = [] {
    std::array<option, kOptionCount + 1> t{};
    for (std::size_t i = 0; i < kOptionCount; ++i)
      t[i] = {kOptionRows[i].name, kOptionRows[i].value ? required_argument : no_argument, nullptr,
              CodeOf(i)};
    return t;
  }();
  return table;
}

// ':' first: a missing value comes back as ':', so the message is the program's own.
const std::string& ShortOptions() {
  static const std::string text = [] {
    std::string t = ":";
    for (const OptionRow& row : kOptionRows) {
      if (row.shortName == 0) continue;
      t += row.shortName;
      if (row.value) t += ':';
    }
    return t;
  }();
  return text;
}

std::optional<std::size_t> RowOf(int code) {
  for (std::size_t i = 0; i < kOptionCount; ++i) {
    if (CodeOf(i) == code) return i;
  }
  return std::nullopt;
}

// "--verbose or --version": the long options a cut-short "--ve" may mean, when it may mean
// more than one; empty otherwise.
std::string LongOptionsStartingWith(std::string_view spelt) {
  if (!spelt.starts_with("--") || spelt.size() < 3) return {};
  std::vector<std::string> matches;
  for (const OptionRow& row : kOptionRows) {
    if (std::string_view(row.name).starts_with(spelt.substr(2)))
      matches.push_back(std::string("--") + row.name);
  }
  if (matches.size() < 2) return {};
  return core::JoinedList(matches, " or ");
}

// What followed an option on the command line, attached (-P/dev/ttyUSB0) or as the next
// argument; empty when nothing did.
std::string ValueAfter(int argc, char** argv, const std::string& option) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == option) return i + 1 < argc ? argv[i + 1] : "";
    if (arg.starts_with(option)) return std::string(arg.substr(option.size()));
  }
  return {};
}

bool Names(std::string_view list, std::string_view command) {
  for (const std::string_view name : core::Split(list, ' ')) {
    if (name == command) return true;
  }
  return false;
}

}  // namespace

std::optional<int> RefuseMisplacedOptions(const Options& o, std::string_view command) {
  for (const OptionRow& row : kOptionRows) {
    if (row.commands.empty() || Names(row.commands, command)) continue;
    const bool given = std::find(o.given.begin(), o.given.end(), row.name) != o.given.end();
    if (given) return UsageError(row.refusal);
  }
  return std::nullopt;
}

std::optional<int> ParseOptions(int argc, char** argv, Options& o) {
  // getopt_long: values attached (-p/dev/ttyUSB0, --port=/dev/ttyUSB0) or apart, flags bundled
  // (-eF), options anywhere before "--", "-" an argument (standard input or output).
  optind = 0;  // starts afresh, also for a second parse in one process
  opterr = 0;  // the messages are the program's own
  bool wantsVersion = false;
  for (;;) {
    const int code = getopt_long(argc, argv, ShortOptions().c_str(), LongOptions().data(), nullptr);
    if (code == -1) break;
    const std::string given = argv[std::min(optind, argc) - 1];
    if (code == '?') {
      const std::string spelt = optopt != 0 ? std::string("-") + static_cast<char>(optopt)
                                            : given.substr(0, given.find('='));
      // A long option cut short may stand for several ("--v": --verbose, --version).
      if (const std::string candidates = LongOptionsStartingWith(spelt); !candidates.empty())
        return UsageError("option " + spelt + " is ambiguous: it may be " + candidates);
      return UsageError("unknown option " + spelt, HabitHint(spelt, ValueAfter(argc, argv, spelt)));
    }
    if (code == ':') return UsageError("option " + given + " needs a value");
    if (code == 'h') {
      // The examples name a port as this system names a USB serial adapter.
      std::string help = kHelp;
      for (auto at = help.find("@PORT@"); at != std::string::npos; at = help.find("@PORT@"))
        help.replace(at, 6, platform::kExamplePort);
      std::cout << kUsageLine << "\n\n" << help;
      return kExitOk;
    }
    if (code == 'V') {
      wantsVersion = true;
      continue;
    }
    const OptionRow& row = kOptionRows[*RowOf(code)];
    o.given.push_back(row.name);
    if (const auto error = row.take(optarg != nullptr ? optarg : "", o)) return *error;
  }
  for (int i = optind; i < argc; ++i) o.args.emplace_back(argv[i]);
  if (const auto error = SerialForCommand(o)) return *error;
  if (wantsVersion) {
    // Only when it is all that was asked: with a command, a script would take the version's
    // exit status for the command's (and to avrdude's users -V means "do not verify").
    if (!o.args.empty())
      return UsageError(
          "-V/--version prints the version and runs nothing: give it alone "
          "(program always verifies)");
    std::cout << "vantorelle-cli " VANTORELLE_VERSION "\n";
    return kExitOk;
  }
  return std::nullopt;
}

}  // namespace vantorelle::cli
