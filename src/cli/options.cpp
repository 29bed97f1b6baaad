#include "cli/options.h"

#include <getopt.h>

#include <charconv>
#include <iostream>
#include <utility>

#include "core/text.h"

namespace vantorelle::cli {
namespace {

constexpr const char* kUsageLine =
    "usage: vantorelle-cli [-p PORT]... [-d DEVICE] [-l MODE] [-e] [-F] [-s] [-i FORMAT] "
    "[-f FORMAT] [--timeout MS] [--repeat] [--log FILE] [--trace FILE] [--serial ADDR,SIZE[,FMT]] "
    "[--serial-start N] [--serial-file FILE] [-n] [-q] COMMAND [ARGS]";

const char* kHelp = R"(Commands
  devices             the catalogue: name, size in bytes, device command, size command
  read OUT            read the chip, then save the buffer as OUT
  program IN          load IN, check the chip's signature, then program (with its verify and lock steps)
  verify IN           load IN, then verify
  blank | id          blank check; read the chip's signature
  version             the board's firmware version (the handshake needs a chip: give -d)
  erase               check the chip's signature, then erase
  lock                write the lock bits of -l (required)
  convert IN OUT      load IN, save the buffer as OUT: with -d the chip's image, without it the
                      loaded data alone, lowest to highest address (a binary OUT from address 0)
  checksum IN [--crc] load IN, print the checksum text of the chip image
  diff IN [--max N]   read the chip and show every range in which it differs from IN
  IN and OUT may be "-": standard input (read whole before the board is touched; its format from
  -i, or its first character: ':' Intel HEX, 'S' S-records, else binary) and standard output
  (the format of -f, binary without it; binary is not written to a terminal)
Options (anywhere before --; -p/dev/ttyUSB0, --port=/dev/ttyUSB0 and -eF work too)
  -p, --port PORT     Com1..Com4, COM1..COM4 or 1..4 (resolved as the window program resolves them),
                      a device path, or a device name under /dev (ttyUSB0). Give it several times to
                      run program, verify, blank, erase, id, lock or version on every board at once
  -d, --device NAME   a chip of the device menu, case-insensitive; a disabled entry is refused.
                      auto: each board reads its chip's signature and takes that chip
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
                      bin). OUT is written under exactly the name given. eep holds a chip's
                      EEPROM region, which these chips lack: an EEP OUT is refused, use hex
  --timeout MS        how long to wait for each answer of the board, 1..60000 ms (default 50);
                      raise it for a slow link such as a Bluetooth or network serial port
  -n, --dry-run       program, erase, lock: load, check the size, connect and read the signature,
                      then print what would be erased, programmed, verified and locked; nothing
                      that changes a chip goes to the board
  --serial ADDR,SIZE[,FMT]  program: write a serial number into each chip's image at ADDR (0x hex
                      or decimal), SIZE bytes, as le (default), be, ascii or bcd
  --serial-start N    the first serial number (default 1)
  --serial-file FILE  keeps the next serial number between runs; created from --serial-start,
                      and wins over it when it exists
  --max N             diff: show at most N differing ranges (default 20; the count is exact)
  --repeat            after each run, ask for the next chip; stop at q or the end of input
  --log FILE          append one CSV row per chip and board: time, port, device, signature,
                      image checksum, result, seconds, serial
  --trace FILE        write every byte sent to and received from each board to FILE, one line a
                      byte: seconds since the start (to the microsecond), port, > sent or < received,
                      the byte in hex and as a character; kept in memory while an operation runs
                      and written when its port closes, so the timing on the wire stays the same
  -q, --quiet         no progress bars
  -h, --help          usage;  -V, --version
Exit status: 0 success (every board, every chip), 1 failure, 2 usage error, 128+N when stopped by
signal N.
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

int UsageError(const std::string& message) {
  std::cerr << "vantorelle-cli: " << message << "\n" << kUsageLine << "\n";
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
    {"ignore-size", no_argument, nullptr, 's'},
    {"force", no_argument, nullptr, 'F'},
    {"erase", no_argument, nullptr, 'e'},
    {"dry-run", no_argument, nullptr, 'n'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};
// ':' first: a missing value comes back as ':', so the message is the program's own.
constexpr const char* kShortOptions = ":p:d:l:f:i:qsFenhV";

// The long name of an option getopt_long returned.
std::string_view LongName(int code) {
  for (const option& opt : kOptions) {
    if (opt.name != nullptr && opt.val == code) return opt.name;
  }
  return {};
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
      return UsageError("unknown option " + spelt);
    }
    if (code == ':') return UsageError("option " + given + " needs a value");
    if (code == 'h') {
      std::cout << kUsageLine << "\n\n" << kHelp;
      return kExitOk;
    }
    const std::string_view longName = LongName(code);
    const std::string name = "--" + std::string(longName);
    if (code == 'V') {
      wantsVersion = true;
    } else if (code == 'q') {
      o.quiet = true;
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
    } else {
      const std::string v = optarg != nullptr ? optarg : "";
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
        if (!o.inputFormat && core::Lower(v) != "auto")
          return UsageError("unknown input format " + v);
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
      } else {
        if (v.size() != 1 || v[0] < '0' || v[0] > '3') return UsageError("--lock takes 0..3");
        o.lockMode = v[0] - '0';
      }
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
