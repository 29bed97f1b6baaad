#include "cli/options.h"

#include <getopt.h>

#include <charconv>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/habits.h"
#include "core/text.h"
#include "platform/port_names.h"

namespace vantorelle::cli {
namespace {

constexpr const char* kUsageLine = "usage: vantorelle-cli [OPTION]... COMMAND [ARGS]";

const char* kHelp = R"(Reads, programs, verifies, erases and locks MCS-51 chips through the
Vantorelle programmer board.
Example: vantorelle-cli -p @PORT@ -d AT89C2051 read out.hex

Commands
  devices             the chips: name, signature, flash, lock modes, package
  ports               the system's serial ports, USB adapters marked
  read OUT            read the chip into OUT
  program IN          check the signature, program IN, verify, lock (-l)
  verify IN           compare the chip with IN
  blank | id          blank check | print the chip's signature
  erase               check the signature, then erase
  lock                write the lock bits of -l
  version             the board's firmware version (needs -d)
  diff IN             show the ranges where the chip differs from IN (--max N)
  convert IN OUT      convert an image; with -d the chip's image, without it
                      the loaded data alone (HEX and S-record gaps stay gaps,
                      a binary OUT fills them with 0xFF from address 0)
  checksum IN         the checksum of IN's chip image (--crc: 32-bit CRC)
  IN and OUT may be "-": standard input or output.

Chip and port
  -p, --port PORT     COM1..COM4 (or 1..4), a device path or a name under /dev;
                      several -p run program, verify, blank, erase, id, lock
                      and version on every board at once
  -d, --device NAME   a chip of `devices`, or auto: each board's signature
  -l, --lock MODE     lock mode 0..3 for program and lock (no 3 on 20-pin chips)
      --timeout MS    wait for each answer of the board, 1..60000 (default 50)

Operations
  -e, --erase         program: erase the chip first
  -F, --force         program, erase: skip the signature check
  -s, --ignore-size   use the chip's part of an image that is larger
  -n, --dry-run       program, erase, lock: check everything, write nothing
  -i, --input-format FMT  auto | bin | hex | srec | eep (default: by extension)
  -f, --format FMT    bin | hex | srec | rom | eep for OUT (default: extension)

Production
      --repeat        after each chip, ask for the next (q to stop)
      --serial ADDR,SIZE[,le|be|ascii|bcd]  write a serial number per chip
      --serial-start N  the first serial number (default 1)
      --serial-file FILE  keep the next serial number in FILE between runs
      --serial-step N  the step from one serial number to the next (default 1)
      --log FILE      append a CSV row per chip and board
      --station NAME, --operator NAME, --lot NAME  written into every log row
                      and JSON result

Jobs (the engineer fixes a run; the operator only starts it)
  job new IMAGE [JOB] a job file from -d, -l, -e, -F, --serial..., --series
                      NAME, --log, --require-db (runs only on the line's
                      database) (to standard output without JOB)
  job show JOB        the job, its hash, whether its image and signature hold
  job keygen NAME     an Ed25519 key pair: NAME.key (secret), NAME.pub
  job sign JOB        sign the job with --key NAME.key
  run JOB             program as the job fixes it (-p, --repeat, --station,
                      --operator, --lot stay free)
      --trust KEY     run and show refuse a job not signed by KEY (NAME.pub)

  --db URL            keep the serial series and the log in the line's
                      PostgreSQL database (or VANTORELLE_DB, or libpq's
                      environment with --db ''); needs --station; never a
                      password in URL
  db setup            create or migrate the line's schema (its owner)
  db station add NAME ROLE [SOCKETS]  the login ROLE is station NAME, with
                      SOCKETS boards (default 1) (the owner)
  db series add [JOB] the series of JOB's serial rule, or of --series and
                      --serial... (the owner)

Reports
  report LOG...       chips good and failed, yield, failures by cause, serial
                      ranges of a --log, or with --db of the line (--lot,
                      --station, --operator, --since TIME, --until TIME: a
                      date or an RFC 3339 time; --csv or --json); exit 1 when
                      a serial number is on two good chips
      --trace FILE    write every byte on the wire to FILE

Output
  -q, --quiet         print nothing on standard error for a chip that succeeds
  -v, --verbose       also the port's device and each operation's time
      --json          print each result as a JSON object on standard output
  -h, --help          this text
  -V, --version       the version

Options may come anywhere before "--", with values attached (-p@PORT@,
--port=@PORT@) and flags bundled (-eF). Exit status: 0 success, 1 failure,
2 usage error, 128+N when stopped by signal N. More: man vantorelle-cli.
)";

// -i FMT other than auto: the loader it names.
std::optional<files::InputFormat> InputFormatFor(const std::string& format) {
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

std::optional<int> ParseTimeout(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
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

std::optional<int> SaveEntryFor(const std::string& format) {
  static const std::pair<const char*, int> kFormats[] = {
      {"bin", 1}, {"hex", 2}, {"srec", 3}, {"rom", 4}, {"eep", 5}};
  for (const auto& [name, entry] : kFormats) {
    if (core::Lower(format) == name) return entry;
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

namespace {

// Every option by its long name; a short one where it has one. The value of an option without
// a short name is its index here plus kLongOnly.
constexpr int kLongOnly = 256;
constexpr option kOptions[] = {
    {"port", required_argument, nullptr, 'p'},
    {"device", required_argument, nullptr, 'd'},
    {"lock", required_argument, nullptr, 'l'},
    {"format", required_argument, nullptr, 'f'},
    {"input-format", required_argument, nullptr, 'i'},
    {"log", required_argument, nullptr, kLongOnly + 5},
    {"trace", required_argument, nullptr, kLongOnly + 6},
    {"timeout", required_argument, nullptr, kLongOnly + 7},
    {"serial", required_argument, nullptr, kLongOnly + 8},
    {"serial-start", required_argument, nullptr, kLongOnly + 9},
    {"serial-file", required_argument, nullptr, kLongOnly + 10},
    {"max", required_argument, nullptr, kLongOnly + 11},
    {"crc", no_argument, nullptr, kLongOnly + 12},
    {"repeat", no_argument, nullptr, kLongOnly + 13},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"json", no_argument, nullptr, kLongOnly + 14},
    {"ignore-size", no_argument, nullptr, 's'},
    {"force", no_argument, nullptr, 'F'},
    {"erase", no_argument, nullptr, 'e'},
    {"dry-run", no_argument, nullptr, 'n'},
    {"serial-step", required_argument, nullptr, kLongOnly + 15},
    {"series", required_argument, nullptr, kLongOnly + 16},
    {"station", required_argument, nullptr, kLongOnly + 17},
    {"operator", required_argument, nullptr, kLongOnly + 18},
    {"lot", required_argument, nullptr, kLongOnly + 19},
    {"trust", required_argument, nullptr, kLongOnly + 20},
    {"key", required_argument, nullptr, kLongOnly + 21},
    {"since", required_argument, nullptr, kLongOnly + 22},
    {"until", required_argument, nullptr, kLongOnly + 23},
    {"csv", no_argument, nullptr, kLongOnly + 24},
    {"db", required_argument, nullptr, kLongOnly + 25},
    {"require-db", no_argument, nullptr, kLongOnly + 26},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};
// ':' first: a missing value comes back as ':', so the message is the program's own.
constexpr const char* kShortOptions = ":p:d:l:f:i:qvsFenhV";

// The long name of an option getopt_long returned.
std::string_view LongName(int code) {
  for (const option& opt : kOptions) {
    if (opt.name != nullptr && opt.val == code) return opt.name;
  }
  return {};
}

// "--verbose or --version": the long options a cut-short "--ve" may mean, when it may mean
// more than one; empty otherwise.
std::string LongOptionsStartingWith(std::string_view spelt) {
  if (!spelt.starts_with("--") || spelt.size() < 3) return {};
  std::vector<std::string> matches;
  for (const option& opt : kOptions) {
    if (opt.name != nullptr && std::string_view(opt.name).starts_with(spelt.substr(2)))
      matches.push_back(std::string("--") + opt.name);
  }
  if (matches.size() < 2) return {};
  std::string text;
  for (std::size_t i = 0; i < matches.size(); ++i)
    text += (i == 0 ? "" : i + 1 == matches.size() ? " or " : ", ") + matches[i];
  return text;
}

// An option of the production line with a value.
std::optional<int> TakeLineValue(const std::string& name, const std::string& v, Options& o) {
  if (name == "--serial-step") {
    const auto n = ParseDecimal(v);
    if (!n || *n == 0) return UsageError("--serial-step takes a number, 1 or more");
    o.serialStep = *n;
  } else if (name == "--series") {
    o.series = v;
  } else if (name == "--station") {
    o.station = v;
  } else if (name == "--operator") {
    o.operatorName = v;
  } else if (name == "--lot") {
    o.lot = v;
  } else if (name == "--trust") {
    o.trust = v;
  } else if (name == "--db") {
    o.db = v;
  } else if (name == "--since") {
    o.since = v;
  } else if (name == "--until") {
    o.until = v;
  } else {
    o.key = v;
  }
  return std::nullopt;
}

// An option with a value.
std::optional<int> TakeValue(const std::string& name, const std::string& v, Options& o) {
  if (name == "--port") {
    o.ports.push_back(v);
  } else if (name == "--device") {
    o.device = v;
  } else if (name == "--format") {
    o.format = v;
  } else if (name == "--log") {
    o.logPath = v;
  } else if (name == "--trace") {
    o.tracePath = v;
  } else if (name == "--input-format") {
    o.inputFormat = InputFormatFor(v);  // auto: by extension
    if (!o.inputFormat && core::Lower(v) != "auto") return UsageError("unknown input format " + v);
  } else if (name == "--serial") {
    o.serial = ParseSerialField(v);
    if (!o.serial) return UsageError("--serial takes ADDR,SIZE[,le|be|ascii|bcd]");
  } else if (name == "--serial-start") {
    const auto n = ParseDecimal(v);
    if (!n) return UsageError("--serial-start takes a decimal number");
    o.serialStart = *n;
  } else if (name == "--serial-file") {
    o.serialFile = v;
  } else if (name == "--max") {
    const auto n = ParseDecimal(v);
    if (!n || *n == 0) return UsageError("--max takes a number of lines, 1 or more");
    o.maxLines = static_cast<std::size_t>(*n);
  } else if (name == "--timeout") {
    const auto ms = ParseTimeout(v);
    if (!ms) return UsageError("--timeout takes 1..60000 (milliseconds)");
    o.timeoutMs = *ms;
  } else if (name != "--lock") {
    return TakeLineValue(name, v, o);
  } else {
    if (v.size() != 1 || v[0] < '0' || v[0] > '3') return UsageError("--lock takes 0..3");
    o.lockMode = v[0] - '0';
  }
  return std::nullopt;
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

// One option (other than -h and -V) taken into the options; an exit status when its value is
// not one it takes.
std::optional<int> TakeOption(int code, const char* value, Options& o) {
  const std::string name = "--" + std::string(LongName(code));
  // The flags.
  if (code == 'q') {
    o.quiet = true;
  } else if (code == 'v') {
    ++o.verbose;
  } else if (name == "--json") {
    o.json = true;
  } else if (name == "--crc") {
    o.crc = true;
  } else if (code == 's') {
    o.ignoreSize = true;
  } else if (code == 'F') {
    o.force = true;
  } else if (code == 'e') {
    o.erase = true;
  } else if (code == 'n') {
    o.dryRun = true;
  } else if (name == "--repeat") {
    o.repeat = true;
  } else if (name == "--require-db") {
    o.requireDb = true;
  } else if (name == "--csv") {
    o.csv = true;
  } else {
    return TakeValue(name, value != nullptr ? value : "", o);
  }
  return std::nullopt;
}

}  // namespace

std::optional<int> ParseOptions(int argc, char** argv, Options& o) {
  // getopt_long: values attached (-p/dev/ttyUSB0, --port=/dev/ttyUSB0) or apart, flags bundled
  // (-eF), options anywhere before "--", "-" an argument (standard input or output).
  optind = 0;  // starts afresh, also for a second parse in one process
  opterr = 0;  // the messages are the program's own
  bool wantsVersion = false;
  for (;;) {
    const int code = getopt_long(argc, argv, kShortOptions, kOptions, nullptr);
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
    } else if (const auto error = TakeOption(code, optarg, o)) {
      return *error;
    }
  }
  for (int i = optind; i < argc; ++i) o.args.emplace_back(argv[i]);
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
