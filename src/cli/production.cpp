#include "cli/production.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "cli/line_station.h"
#include "cli/stop.h"
#include "core/format.h"
#include "core/text.h"
#include "line/crypto.h"
#include "line/job_release.h"
#include "line/production_log.h"
#include "platform/port_names.h"
#include "platform/settings_location.h"
#include "platform/terminal.h"

namespace vantorelle::cli {
namespace {

using Boards = std::vector<std::unique_ptr<Board>>;

// The chip's record, as every log of the run takes it.
line::LogEntry RecordOf(const Board& b) {
  // The station's own id of the row, unique over its runs: a row replayed from the journal is
  // written once.
  static std::atomic<std::uint64_t> counter{0};
  static const std::string run =
      core::Format("%llx", static_cast<unsigned long long>(std::random_device{}()) << 32 |
                               std::random_device{}());
  return {b.o.station.value_or("") + "-" + run + "-" + std::to_string(++counter),
          line::LogTime(),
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
          b.session.state().boardVersion,
          std::nullopt};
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
    b.emptySocket = false;
    b.quantityReached = false;
    b.session.ForgetChipChanged();
    const auto start = std::chrono::steady_clock::now();
    if (!AutoDevice(b.o) || FindChip(b)) run(b);
    b.link.releasePort();  // held from the command's first step to its last
    // A number goes into one good chip at most: a failed chip gives it back when its writing
    // stopped before the serial field, and keeps it as void when the field may carry it.
    if (b.serial) {
      const auto s = b.line->settle(*b.serial, b.result == core::Result::Succeeded,
                                    b.session.state().writtenEnd);
      const std::string what =
          "cannot record what became of serial number " + std::to_string(*b.serial);
      switch (s.settled) {
        case Settled::Recorded:
          break;
        case Settled::Journalled:
          b.Explain(what + ": " + s.error + "; kept in the station's journal, the run stops");
          b.stopRun = true;
          break;
        case Settled::Lost:
          b.Explain(what + " anywhere: " + s.error +
                    "; the run stops: the number is still reserved, and the station's next "
                    "start makes it void");
          b.stopRun = true;
          break;
      }
      if (!s.keptOnChip) b.serial.reset();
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
                 b->session.state().deviceName.c_str(),
                 b->emptySocket ? "empty" : ResultName(b->result), b->seconds);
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

// The run's numbers and records: serial numbers from the line's database when there is one,
// else from the serial file; the field must lie inside the chip and the first number fit in
// it; the log opened and checked before the first chip. An exit status when one cannot be used.
std::optional<int> OpenLine(const Options& o, Boards& boards, line::LineRun& run,
                            line::Station* station) {
  if (o.serial && !AutoDevice(o)) {
    const std::uint32_t chipSize = boards.front()->session.state().bufferSize;
    if (std::uint64_t{o.serial->address} + o.serial->size > chipSize)
      return UsageError(
          FieldOutsideText(*o.serial, boards.front()->session.state().deviceName, chipSize));
  }
  line::LineRunSetup setup;
  setup.serial = o.serial;
  setup.serialFile = o.serialFile;
  setup.first = o.serialStart;
  setup.step = o.serialStep;
  setup.dryRun = o.dryRun;
  setup.logPath = o.logPath;
  setup.forJob = !o.jobHash.empty();
  setup.jobHash = o.jobHash;
  setup.jobText = o.jobText;
  if (o.stationKey) {
    setup.stationKey = line::KeyText(*o.stationKey);
    if (!line::PublicKeyOf(setup.stationKey))
      return UsageError("--station-key " + *o.stationKey +
                        " is no secret key (the .key file that job keygen wrote)");
    setup.stationName = o.station.value_or("");
    setup.checkpointEvery = o.checkpointEvery;
  }
  setup.quantity = o.quantity;
  setup.station = station;
  setup.stop = &gStopSignal;
  // A run that waits for the serial file's lock says why nothing moves.
  setup.onWait = [](const std::string& lockFile) {
    std::cerr << "vantorelle-cli: waiting for " << lockFile
              << ": another program holds it (Ctrl+C stops)" << std::endl;
  };
  if (const auto failure = run.open(setup)) return UsageError(failure->detail);
  for (auto& b : boards) b->line = &run;
  return std::nullopt;
}

// A chip's row in every log of the run (the CSV log only when csv is set); false (said why, the
// run stops) when one failed.
bool WriteLogs(const Board& b, line::LineRun& run, bool csv) {
  const line::RecordWritten w = run.record(RecordOf(b), csv);
  if (w.csv)
    std::cerr << "vantorelle-cli: cannot write the log: " << w.csv->detail << "; the run stops here"
              << std::endl;
  if (w.checkpoint)
    std::cerr << "vantorelle-cli: cannot keep the checkpoint of the station's chain: "
              << w.checkpoint->detail << "; the run stops here" << std::endl;
  switch (w.database) {
    case Settled::Recorded:
      break;
    case Settled::Journalled:
      std::cerr << "vantorelle-cli: cannot write the log to the line's database: "
                << w.databaseError
                << "; the row is kept in the station's journal, the run stops here" << std::endl;
      break;
    case Settled::Lost:
      std::cerr << "vantorelle-cli: cannot write the log to the line's database: "
                << w.databaseError << "; the row is lost, the run stops here" << std::endl;
      break;
  }
  return w.ok();
}

// What the rounds of a run came to.
struct RunTally {
  int good = 0, failed = 0, empty = 0;
  bool logFailed = false, stopRun = false, traceFailed = false, quantityReached = false;
};

// Every board's chip, round after round while --repeat asks for more; each round logged and,
// with --json, reported.
RunTally RunRounds(const Options& o, const Command& command, Boards& boards, Console& console,
                   TraceFile& trace, line::LineRun& run) {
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
      t.stopRun = t.stopRun || b->stopRun;
      t.quantityReached = t.quantityReached || b->quantityReached;
      // A chip the quantity left untouched is none of the job's: no row.
      if (b->quantityReached) continue;
      // An empty socket is no chip: no row, and the yield does not drop.
      if (b->emptySocket) {
        ++t.empty;
        continue;
      }
      (b->result == core::Result::Succeeded ? t.good : t.failed) += 1;
      // After a failure the CSV log takes no more rows; every row still goes to the database,
      // or into the station's journal: none is lost.
      if (!o.dryRun) t.logFailed = !WriteLogs(*b, run, !t.logFailed) || t.logFailed;
    }
    if (o.json) {
      for (const auto& b : boards) console.Output(JsonOf(*b) + "\n");
    }
    const bool allGood = std::all_of(boards.begin(), boards.end(), [](const auto& b) {
      return b->result == core::Result::Succeeded || b->emptySocket || b->quantityReached;
    });
    if (several && (!o.quiet || !allGood)) PrintSummary(boards);
    if (t.logFailed || t.traceFailed || t.stopRun || t.quantityReached || o.dryRun || !o.repeat ||
        StopRequested() || !NextChip())
      return t;
  }
}

// The serial file written back, and the numbers failed chips gave back below numbers that good
// chips carry named. False when the file (or the checkpoint of the run's end) could not be
// written.
bool FinishSerials(line::LineRun& run) {
  const line::RunFinished f = run.finish();
  if (f.checkpoint)
    std::cerr << "vantorelle-cli: cannot keep the checkpoint of the station's chain: "
              << f.checkpoint->detail << std::endl;
  // The next run would hand out numbers again: the run is not a clean one.
  if (f.serialFile)
    std::cerr << "vantorelle-cli: cannot write the serial file: " << f.serialFile->detail
              << std::endl;
  const auto listed = [](const std::vector<std::uint64_t>& numbers) {
    std::string list;
    for (const std::uint64_t n : numbers) {
      if (!list.empty()) list += ' ';
      list += std::to_string(n);
    }
    return list;
  };
  if (!f.unused.empty())
    std::cerr << "vantorelle-cli: serial numbers that no chip carries (their chips failed): "
              << listed(f.unused) << std::endl;
  if (!f.voided.empty())
    std::cerr << "vantorelle-cli: serial numbers void (their chips failed after the serial field "
                 "was written, so they may carry them; never handed out again): "
              << listed(f.voided) << std::endl;
  return !f.serialFile && !f.checkpoint;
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
  std::unique_ptr<line::Station> station;
  if (const auto conninfo = DatabaseNamed(o)) {
    station = std::make_unique<line::Station>();
    if (const auto exit = StartStation(o, *conninfo, ports.size(), *station)) return *exit;
  }
  Boards boards;
  if (const auto exit = SetUpBoards(o, console, ports, stored, trace, boards)) return *exit;
  line::LineRun run;
  if (const auto exit = OpenLine(o, boards, run, station.get())) return *exit;

  const RunTally t = RunRounds(o, command, boards, console, trace, run);
  const bool serialsWritten = FinishSerials(run);
  if (o.repeat && (!o.quiet || t.failed != 0))
    std::cerr << "chips: " << t.good << " good, " << t.failed << " failed"
              << (t.empty > 0 ? ", " + std::to_string(t.empty) + " empty socket" +
                                    (t.empty == 1 ? "" : "s") + " (no chip answered)"
                              : std::string())
              << std::endl;
  platform::StopHandled();
  if (const int signal = gStopSignal.load()) return 128 + signal;
  const bool clean =
      t.failed == 0 && !t.logFailed && !t.traceFailed && serialsWritten && !t.stopRun;
  return clean ? kExitOk : kExitFailure;
}

}  // namespace vantorelle::cli
