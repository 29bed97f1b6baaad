#include "cli/production.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "cli/csv.h"
#include "cli/line_station.h"
#include "cli/stop.h"
#include "core/format.h"
#include "core/text.h"
#include "platform/append_file.h"
#include "platform/port_names.h"
#include "platform/settings_location.h"
#include "platform/terminal.h"

namespace vantorelle::cli {
namespace {

using Boards = std::vector<std::unique_ptr<Board>>;

// A log started by an earlier version has the first eight columns; its rows keep that form.
constexpr const char* kLegacyLogHeader =
    "time,port,device,signature,image checksum,result,seconds,serial\n";
constexpr const char* kLogHeader =
    "time,port,device,signature,image checksum,result,seconds,serial,cause,station,operator,lot,"
    "job,program\n";

// The time of a log row: local, with its offset ("2026-12-16T09:00:00+0100").
std::string LogTime() {
  const std::time_t now = std::time(nullptr);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S%z", std::localtime(&now));
  return stamp;
}

// One CSV row of a chip on a board, whole, ready for a single write; in the legacy form, the
// first eight columns alone.
std::string LogRow(const Board& b, bool legacy) {
  std::string row = LogTime() + ',' + CsvField(b.portName) + ',' +
                    CsvField(b.session.state().deviceName) + ',' + CsvField(b.signature) + ',' +
                    CsvField(core::Trim(b.imageChecksum)) + ',' + ResultName(b.result) + ',' +
                    core::Format("%.2f", b.seconds) + ',' +
                    (b.serial ? std::to_string(*b.serial) : std::string());
  if (!legacy) {
    const Options& o = b.o;
    row += std::string(",") + CauseOf(b) + ',' + CsvField(o.station.value_or("")) + ',' +
           CsvField(o.operatorName.value_or("")) + ',' + CsvField(o.lot.value_or("")) + ',' +
           o.jobHash + ",vantorelle-cli " VANTORELLE_VERSION;
  }
  return row + '\n';
}

// The first line of a log that exists as a regular file (nothing else is read: a FIFO would
// wait, a device would not end), or nothing.
std::optional<std::string> LogHeader(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::string head(256, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  const auto end = head.find('\n');
  if (end == std::string::npos) return std::nullopt;
  return head.substr(0, end + 1);
}

// Runs the command on every board at once and waits for all of them; a failing board never
// stops the others.
void RunOnAll(Boards& boards, int (*run)(Board&)) {
  auto timed = [run](Board& b) {
    b.result = core::Result::None;
    b.reason.clear();
    b.jsonFields = Json::object();
    b.status.clear();
    b.host.resetBytes();
    b.signature.clear();
    b.imageChecksum.clear();
    b.serial.reset();
    b.session.ForgetChipChanged();
    const auto start = std::chrono::steady_clock::now();
    if (!AutoDevice(b.o) || FindChip(b)) run(b);
    b.link.releasePort();  // held from the command's first step to its last
    // A number goes into one good chip at most: a failed chip gives it back when its writing
    // stopped before the serial field, and keeps it as void when the field may carry it.
    if (b.serial) {
      const bool good = b.result == core::Result::Succeeded;
      const bool reachedField = b.session.state().writtenEnd > b.o.serial->address;
      std::string error;
      switch (b.serials->settle(*b.serial, good, reachedField, &error)) {
        case Settled::Recorded:
          break;
        case Settled::Journalled:
          b.Explain("cannot record what became of serial number " + std::to_string(*b.serial) +
                    ": " + error + "; kept in the station's journal, the run stops");
          b.stopRun = true;
          break;
        case Settled::Lost:
          b.Explain("cannot record what became of serial number " + std::to_string(*b.serial) +
                    " anywhere: " + error +
                    "; the run stops: the number is still reserved, and the station's next "
                    "start makes it void");
          b.stopRun = true;
          break;
      }
      if (!good && !reachedField) b.serial.reset();
    }
    b.console.EndProgress(b.slot);
    b.console.EndChip(b.slot, b.result != core::Result::Succeeded);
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

void PrintSummary(const Boards& boards) {
  std::size_t width = 4;
  for (const auto& b : boards) width = std::max(width, b->portName.size());
  std::fprintf(stderr, "%-*s  %-10s  %-9s  %s\n", static_cast<int>(width), "PORT", "CHIP", "RESULT",
               "SECONDS");
  for (const auto& b : boards) {
    std::fprintf(stderr, "%-*s  %-10s  %-9s  %.2f\n", static_cast<int>(width), b->portName.c_str(),
                 b->session.state().deviceName.c_str(), ResultName(b->result), b->seconds);
  }
}

// Asks for the next chip: Enter goes on; q or quit (in any case, blanks around it ignored),
// the end of input and a signal stop. Anything else asks again.
bool NextChip() {
  for (;;) {
    std::cerr << "insert the next chip and press Enter (q to stop) " << std::flush;
    std::string line;
    const bool ok = static_cast<bool>(std::getline(std::cin, line)) && !StopRequested();
    if (!ok || !platform::StdinIsTerminal()) std::cerr << std::endl;  // the answer ended no line
    if (!ok) return false;
    const std::string answer = core::Lower(core::Trim(line));
    if (answer.empty()) return true;
    if (answer == "q" || answer == "quit") return false;
    std::cerr << "vantorelle-cli: press Enter for the next chip, or q to stop" << std::endl;
  }
}

// Two ports that name one device would be one board counted twice.
std::optional<std::string> DuplicatePort(const Boards& boards) {
  std::vector<std::pair<std::string, const Board*>> seen;
  for (const auto& b : boards) {
    const std::string identity = platform::DeviceIdentity(b->devicePath());
    for (const auto& [other, board] : seen) {
      if (other == identity)
        return "the ports " + board->portName + " and " + b->portName + " are the same device";
    }
    seen.emplace_back(identity, b.get());
  }
  return std::nullopt;
}

// Opened before the boards that write into it, closed after them. An exit status when the trace
// cannot be used.
std::optional<int> OpenTrace(const Options& o, TraceFile& trace) {
  if (!o.tracePath) return std::nullopt;
  if (std::string error; !trace.open(*o.tracePath, &error))
    return UsageError("cannot use the trace file: " + error);
  // Standard output carries the command's data and results: the trace never shares it.
  if (platform::IsStandardOutput(trace.descriptor()))
    return UsageError(
        "the trace cannot go to standard output, which carries the command's "
        "data and results: give a file, or /dev/stderr");
  if (std::string error; !trace.writeHeader("vantorelle-cli " VANTORELLE_VERSION, &error))
    return UsageError("cannot use the trace file: " + error);
  return std::nullopt;
}

// One board per port, each set up for its chip; an exit status when one cannot be.
std::optional<int> SetUpBoards(const Options& o, Console& console,
                               const std::vector<std::string>& ports,
                               const settings::SettingsStore& stored, TraceFile& trace,
                               Boards& boards) {
  const bool several = ports.size() > 1;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    boards.push_back(std::make_unique<Board>(o, console, i, ports[i], several, stored,
                                             o.tracePath ? &trace : nullptr));
    if (const auto exit = SetUpBoard(*boards.back(), stored)) return *exit;
    if (o.verbose > 0 && !FilesOnly(o)) {
      const Board& b = *boards.back();
      std::cerr << b.prefix << "port " << b.devicePath() << ", " << b.session.state().deviceName
                << ", time-out " << o.timeoutMs << " ms" << std::endl;
    }
  }
  if (several) {
    if (const auto duplicate = DuplicatePort(boards)) return UsageError(*duplicate);
  }
  return std::nullopt;
}

// Serial numbers: the field must lie inside the chip and the first number fit in it. From the
// line's database when there is one, else from the serial file.
std::optional<int> OpenSerials(const Options& o, Boards& boards, SerialAllocator& serials,
                               LineStation* station) {
  if (!o.serial) return std::nullopt;
  std::string error;
  // A run that waits for the serial file's lock says why nothing moves.
  const auto waiting = [](const std::string& lockFile) {
    std::cerr << "vantorelle-cli: waiting for " << lockFile
              << ": another program holds it (Ctrl+C stops)" << std::endl;
  };
  if (station == nullptr &&
      !serials.open(o.serialFile, o.serialStart, o.dryRun, &error, &gStopSignal, waiting))
    return UsageError("cannot use the serial file: " + error);
  const SerialField& f = *o.serial;
  const std::uint32_t chipSize = boards.front()->session.state().bufferSize;
  if (!AutoDevice(o) && std::uint64_t{f.address} + f.size > chipSize)
    return UsageError(FieldOutsideText(f, boards.front()->session.state().deviceName, chipSize));
  if (const std::uint64_t first = station ? o.serialStart : serials.peek(); !SerialFits(first, f))
    return UsageError(DoesNotFitText(first, f));
  serials.setStep(o.serialStep);
  for (auto& b : boards) b->serials = station ? &station->serials() : &serials;
  return std::nullopt;
}

// The log of the run, opened and checked before the first chip. An exit status when it cannot
// be used: a log of the earlier form takes no job's rows, which need the job column.
std::optional<int> OpenLog(const Options& o, platform::AppendFile& log, bool* legacy) {
  if (!o.logPath) return std::nullopt;
  *legacy = LogHeader(*o.logPath) == kLegacyLogHeader;
  if (*legacy && !o.jobHash.empty())
    return UsageError(*o.logPath +
                      " was started by an earlier version: its rows have no job column; give "
                      "the job a new log file");
  if (!log.open(*o.logPath) || !log.writeHeaderIfEmpty(kLogHeader)) {
    log.discardIfCreated();
    return UsageError("cannot use the log: " + log.error());
  }
  return std::nullopt;
}

// Where a chip's row goes: the CSV log (with --log) and the line's database (with --db).
struct LogTargets {
  platform::AppendFile* csv;
  bool legacyCsv;
  LineStation* station;
};

// A chip's row in every log of the run (the CSV log only when csv is set); false (said why, the
// run stops) when one failed.
bool WriteLogs(const Board& b, const LogTargets& logs, bool csv) {
  bool ok = true;
  if (csv && b.o.logPath && !logs.csv->append(LogRow(b, logs.legacyCsv))) {
    std::cerr << "vantorelle-cli: cannot write the log: " << logs.csv->error()
              << "; the run stops here" << std::endl;
    ok = false;
  }
  if (logs.station == nullptr) return ok;
  static std::atomic<std::uint64_t> counter{0};
  static const std::string run =
      core::Format("%llx", static_cast<unsigned long long>(std::random_device{}()) << 32 |
                               std::random_device{}());
  line::LogEntry e{b.o.station.value_or("") + "-" + run + "-" + std::to_string(++counter),
                   LogTime(),
                   b.o.station.value_or(""),
                   b.o.operatorName.value_or(""),
                   b.o.lot.value_or(""),
                   b.o.jobHash,
                   b.portName,
                   b.session.state().deviceName,
                   b.signature,
                   std::string(core::Trim(b.imageChecksum)),
                   b.serial,
                   ResultName(b.result),
                   CauseOf(b),
                   b.seconds,
                   "vantorelle-cli " VANTORELLE_VERSION,
                   std::nullopt};
  std::string error;
  switch (logs.station->Log(std::move(e), &error)) {
    case Settled::Recorded:
      return ok;
    case Settled::Journalled:
      std::cerr << "vantorelle-cli: cannot write the log to the line's database: " << error
                << "; the row is kept in the station's journal, the run stops here" << std::endl;
      return false;
    case Settled::Lost:
      std::cerr << "vantorelle-cli: cannot write the log to the line's database: " << error
                << "; the row is lost, the run stops here" << std::endl;
      return false;
  }
  return false;
}

// What the rounds of a run came to.
struct RunTally {
  int good = 0, failed = 0;
  bool logFailed = false, stopRun = false, traceFailed = false;
};

// Every board's chip, round after round while --repeat asks for more; each round logged and,
// with --json, reported.
RunTally RunRounds(const Options& o, const Command& command, Boards& boards, Console& console,
                   TraceFile& trace, const LogTargets& logs) {
  RunTally t;
  const bool several = boards.size() > 1;
  for (;;) {
    RunOnAll(boards, command.run);
    // The trace is part of the run: one that lost lines fails it, and the run stops here.
    if (const std::string error = trace.error(); !error.empty() && !t.traceFailed) {
      std::cerr << "vantorelle-cli: cannot write the trace: " << error << "; the run stops here"
                << std::endl;
      t.traceFailed = true;
    }
    for (const auto& b : boards) {
      (b->result == core::Result::Succeeded ? t.good : t.failed) += 1;
      t.stopRun = t.stopRun || b->stopRun;
      // After a failure the CSV log takes no more rows; every row still goes to the database,
      // or into the station's journal: none is lost.
      if (!o.dryRun) t.logFailed = !WriteLogs(*b, logs, !t.logFailed) || t.logFailed;
    }
    if (o.json) {
      for (const auto& b : boards) console.Output(JsonOf(*b) + "\n");
    }
    const bool allGood = std::all_of(boards.begin(), boards.end(), [](const auto& b) {
      return b->result == core::Result::Succeeded;
    });
    if (several && (!o.quiet || !allGood)) PrintSummary(boards);
    if (t.logFailed || t.traceFailed || t.stopRun || o.dryRun || !o.repeat || StopRequested() ||
        !NextChip())
      return t;
  }
}

// The serial file written back, and the numbers failed chips gave back below numbers that good
// chips carry named. False when the file could not be written.
bool FinishSerials(const Options& o, SerialAllocator& serials) {
  bool written = true;
  std::vector<std::uint64_t> unused;
  if (std::string error; o.serial && !serials.finish(&error, &unused)) {
    // The next run would hand out numbers again: the run is not a clean one.
    std::cerr << "vantorelle-cli: cannot write the serial file: " << error << std::endl;
    written = false;
  }
  const auto listed = [](const std::vector<std::uint64_t>& numbers) {
    std::string list;
    for (const std::uint64_t n : numbers) {
      if (!list.empty()) list += ' ';
      list += std::to_string(n);
    }
    return list;
  };
  if (!unused.empty())
    std::cerr << "vantorelle-cli: serial numbers that no chip carries (their chips failed): "
              << listed(unused) << std::endl;
  if (const auto voided = serials.voided(); !voided.empty())
    std::cerr << "vantorelle-cli: serial numbers void (their chips failed after the serial field "
                 "was written, so they may carry them; never handed out again): "
              << listed(voided) << std::endl;
  return written;
}

}  // namespace

int RunOnBoards(const Options& o, const Command& command) {
  // A stop request cancels as Cancel does (also while the run waits for a file's lock); a
  // closed pipe and the file-size limit come back as write errors instead of killing the
  // program halfway through a save, the trace or the log.
  platform::InstallStopHandler(OnStopSignal);
  // The window program's stored settings give the defaults; the command line never writes them.
  std::string warning;
  const settings::SettingsStore stored = platform::LoadStoredSettings(&warning);
  if (!warning.empty()) std::cerr << "vantorelle-cli: " << warning << std::endl;

  std::vector<std::string> ports = o.ports;
  if (ports.empty()) ports.emplace_back();  // the stored port
  // No escape sequences for a terminal that does not take them.
  const bool progress =
      !o.quiet && platform::StderrIsTerminal() && platform::TerminalTakesEscapes();
  if (progress) platform::EnableTerminalEscapes();
  Console console(ports.size(), progress, o.quiet, o.verbose > 0);
  TraceFile trace;
  if (const auto exit = OpenTrace(o, trace)) return *exit;
  // A station of a line: its database is part of the run, checked before any board is touched.
  std::unique_ptr<LineStation> station;
  if (const auto conninfo = DatabaseNamed(o)) {
    station = std::make_unique<LineStation>();
    if (const auto exit = station->Start(o, *conninfo, ports.size())) return *exit;
  }
  Boards boards;
  if (const auto exit = SetUpBoards(o, console, ports, stored, trace, boards)) return *exit;
  SerialAllocator serials;
  if (const auto exit = OpenSerials(o, boards, serials, station.get())) return *exit;
  platform::AppendFile log;
  bool legacyLog = false;
  if (const auto exit = OpenLog(o, log, &legacyLog)) return *exit;

  const RunTally t =
      RunRounds(o, command, boards, console, trace, {&log, legacyLog, station.get()});
  const bool serialsWritten = FinishSerials(o, serials);
  if (o.repeat && (!o.quiet || t.failed != 0))
    std::cerr << "chips: " << t.good << " good, " << t.failed << " failed" << std::endl;
  platform::StopHandled();
  if (const int signal = gStopSignal.load()) return 128 + signal;
  const bool clean =
      t.failed == 0 && !t.logFailed && !t.traceFailed && serialsWritten && !t.stopRun;
  return clean ? kExitOk : kExitFailure;
}

}  // namespace vantorelle::cli
