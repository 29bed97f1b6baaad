/*
 * Runs one job on several sockets at once, each with its own chip session and port.
 * OpenProductionJob checks the job and keeps a copy of its image; open then connects the database,
 * if one is chosen, and opens line_, which the chips' steps need, so it comes before start. start
 * puts one chip on a worker thread, where runChip loads the image and drives the steps, and report
 * settles the serial number, writes the log row and sends the news. The sockets share line_, the
 * stop flags and halted_. finish joins the workers before it closes line_.
 */
#include "ui/production_run.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <variant>

#include "core/checksum.h"
#include "core/device_catalogue.h"
#include "core/format.h"
#include "core/host.h"
#include "core/text.h"
#include "line/chip_run.h"
#include "line/crypto.h"
#include "line/job_release.h"
#include "platform/process_identity.h"

namespace vantorelle::ui {

// Goes through the checks in order and returns the first failure; no board is touched here, which
// is why the messages can say that nothing was run.
core::Expected<ProductionJob> OpenProductionJob(const std::string& path,
                                                const std::optional<std::string>& trust,
                                                const std::string& copyFolder) {
  if (!line::CryptoAvailable())
    return core::Failure{"job files need SHA-256 and Ed25519, which this build lacks (libsodium)"};
  auto read = line::ReadJob(path);
  if (const auto* error = std::get_if<line::JobError>(&read))
    return core::Failure{error->text() + "; nothing was run"};
  ProductionJob opened;
  opened.job = std::get<line::Job>(std::move(read));
  const line::Job& job = opened.job;
  const auto trusted = line::StationTrust(trust);
  if (!trusted) return trusted.failure();
  // An empty trust set is no failure at this point; it is only remembered here and passed on to
  // ReleaseProblem.
  opened.keyTrusted = !trusted->empty();
  if (const std::string problem = line::ReleaseProblem(job, *trusted, std::time(nullptr));
      !problem.empty())
    return core::Failure{job.path + " is refused: " + problem + "; nothing was run"};
  // The image is read once: every chip gets these bytes, whatever becomes of the file.
  line::JobImageRead image = line::JobImage(job);
  const std::string file = job.Resolve(job.imagePath);
  // The format comes from the original file's name, because the copy is called just "image" and
  // has no extension to go by.
  opened.format = files::FormatForExtension(file, true);
  opened.imageCopy = (std::filesystem::path(copyFolder) / "image").string();
  if (image.problem.empty()) {
    std::ofstream out(opened.imageCopy, std::ios::binary | std::ios::trunc);
    out.write(image.bytes.data(), static_cast<std::streamsize>(image.bytes.size()));
    // The flush brings out a write error, such as a full disk, before the copy is relied on. A
    // file that could not be opened fails here too, as the stream stays in its failed state.
    if (!out.flush()) image.problem = "cannot keep a copy of it in " + opened.imageCopy;
  }
  // The check reads the copy rather than the job's file, so what is judged is what runChip loads
  // later.
  if (image.problem.empty()) image.problem = line::ImageFitProblem(job, opened.imageCopy);
  if (!image.problem.empty())
    return core::Failure{job.path + ": image: " + image.problem + "; nothing was run"};
  // Comes last, so that a job refused by a check above never gets this far.
  if (auto rolledBack = line::NoteJobVersionHere(job, false)) return *rolledBack;
  return opened;
}

// A socket's host: no window to pump on the socket's thread; progress goes to the tile, a stop
// from the window ends a wait for the board.
class ProductionSocketHost : public core::Host {
 public:
  // Keeps a reference to the run's stop flag, which must outlive the host.
  ProductionSocketHost(std::atomic<bool>& stop,
                       std::function<void(std::uint32_t, std::uint32_t)> progress)
      : stop_(stop), progress_(std::move(progress)) {}
  // A stop cancels as the window's Cancel does: the loop ends with its closing sequence, so
  // the board is never left inside a stream.
  void pumpEvents() override {
    // The session is null until Socket's constructor body sets it, because the session itself is
    // built from this host.
    if (stop_.load() && session != nullptr) session->RequestCancel();
  }
  void playSound(core::MessageKind) override {}
  void repaintNow() override {}
  void progressStarted(core::ChipWork, std::uint32_t last) override { last_ = last; }
  void progressMoved(std::uint32_t value) override {
    // Every 64th step is plenty for a tile, and keeps the window's queue short.
    if (last_ > 1 && (value % 64 == 0 || value >= last_)) progress_(value, last_);
  }
  bool stopRequested() override { return stop_.load(); }
  commands::ChipSession* session = nullptr;

 private:
  std::atomic<bool>& stop_;
  std::function<void(std::uint32_t, std::uint32_t)> progress_;
  std::uint32_t last_ = 0;
};

// The order of the members matters: session is built from references to line and host, so both
// must be declared before it. For the same reason a Socket must stay at one address, and it is
// held by unique_ptr. The initialisers say this->line because the parameter of that name has
// already been moved from.
struct ProductionRun::Socket {
  Socket(std::size_t index, std::string port, Line line, std::atomic<bool>& stop,
         std::function<void(std::uint32_t, std::uint32_t)> progress)
      : index(index),
        port(std::move(port)),
        line(std::move(line)),
        host(stop, std::move(progress)),
        session(host, *this->line.clock,
                {*this->line.port, &this->line.names, this->line.notes.get()}) {
    host.session = &session;
  }
  std::size_t index;
  std::string port;
  Line line;
  ProductionSocketHost host;
  commands::ChipSession session;
  std::thread worker;
  std::atomic<bool> busy{false};
};

ProductionRun::ProductionRun(ProductionJob job, StationChoices choices, LineFactory lines,
                             Newsfeed news)
    : job_(std::move(job)), choices_(std::move(choices)), news_(std::move(news)) {
  for (std::size_t i = 0; i < choices_.ports.size(); ++i) {
    // Called through the host on the socket's worker thread, as is the news from report. The
    // receiver must therefore accept calls from several threads at once.
    auto progress = [this, i](std::uint32_t done, std::uint32_t total) {
      SocketNews n;
      n.socket = i;
      n.state = SocketState::Working;
      n.done = done;
      n.total = total;
      news_(n);
    };
    sockets_.push_back(std::make_unique<Socket>(i, choices_.ports[i], lines(choices_.ports[i]),
                                                stopRequested_, progress));
    auto& s = sockets_.back()->session;
    s.ChooseChip(*core::FindChip(job_.job.chip));
    s.SetLockMode(job_.job.lockMode);
    s.ChoosePort(0);
    // A chip's steps keep the port from the signature check to the lock bits.
    s.link.holdPort(true);
    s.link.setPortLabel(choices_.ports[i]);
  }
}

// The workers use the run's members and must be joined before those go; after an earlier finish
// this does nothing.
ProductionRun::~ProductionRun() {
  finish();
}

// Returns nothing on success. The database comes first, because line_ is given the station it
// creates.
std::optional<core::Failure> ProductionRun::open() {
  const auto& serial = job_.job.serial;
  if (choices_.db) {
    station_ = std::make_unique<line::Station>();
    line::StationRun run;
    run.station = choices_.station;
    run.conninfo = *choices_.db;
    run.boards = sockets_.size();
    if (serial) {
      run.serial = serial->field;
      run.series = serial->series;
      run.first = serial->first;
      run.step = serial->step;
    }
    run.jobHash = job_.job.hash;
    run.quantity = job_.job.quantity;
    run.jobName = job_.job.name;
    run.jobVersion = job_.job.version;
    run.jobText = line::JobText(job_.job);
    // The flag that stop() raises, so that a stop also reaches statements sent to the database.
    run.stop = &databaseStop_;
    const auto voided = station_->start(run);
    if (!voided) return core::Failure{voided.failure().detail + "; nothing was run"};
  } else if (job_.job.requiresDatabase) {
    return core::Failure{job_.job.path +
                         " needs the line's database: open it with --db URL; nothing was run"};
  }
  line::LineRunSetup setup;
  if (serial) {
    setup.serial = serial->field;
    setup.first = serial->first;
    setup.step = serial->step;
    // The counter file is set only without a database. A series "A7" with no file of its own gives
    // "A7.next", resolved through the job like its other paths.
    if (!choices_.db)
      setup.serialFile = job_.job.Resolve(serial->file.value_or(serial->series + ".next"));
  }
  if (job_.job.log) setup.logPath = job_.job.Resolve(*job_.job.log);
  setup.forJob = true;
  setup.jobHash = job_.job.hash;
  setup.jobText = line::JobText(job_.job);
  setup.stationName = choices_.station;
  setup.stationKey = choices_.stationKey;
  setup.checkpointEvery = 100;
  setup.quantity = job_.job.quantity;
  // Borrowed, and null when no database was chosen; station_ must stay alive while line_ uses it.
  setup.station = station_.get();
  setup.stop = nullptr;
  if (auto failure = line_.open(setup)) return core::Failure{failure->detail + "; nothing was run"};
  return std::nullopt;
}

// The window may change the name while chips run. recordOf reads it under the same mutex when a
// row is made, so a change counts from the next row on, also for chips already in work. The lot
// works the same way.
void ProductionRun::setOperator(std::string name) {
  std::lock_guard guard(mutex_);
  choices_.operatorName = std::move(name);
}

void ProductionRun::setLot(std::string lot) {
  std::lock_guard guard(mutex_);
  choices_.lot = std::move(lot);
}

// Returns false, and starts nothing, for an unknown socket, a halted or finished run, or a socket
// still at work.
bool ProductionRun::start(std::size_t index) {
  if (index >= sockets_.size() || halted_.load() || finished_) return false;
  Socket& s = *sockets_[index];
  // Tests and claims the socket in one step, so of two calls only one goes on.
  if (s.busy.exchange(true)) return false;
  // The last chip's thread has done its work but is still joinable, and assigning a new thread
  // over a joinable one would end the program.
  if (s.worker.joinable()) s.worker.join();
  // Left set by an earlier stop, the flag would cancel the new chip too.
  stopRequested_ = false;
  SocketNews n;
  n.socket = index;
  n.state = SocketState::Working;
  // Sent before the thread exists, so it cannot arrive after the chip's own news.
  news_(n);
  s.worker = std::thread([this, &s] {
    runChip(s);
    // Cleared only after report has sent the result, so working() can still be true, and start()
    // still refuse, while that news is being handled.
    s.busy = false;
  });
  return true;
}

bool ProductionRun::working(std::size_t index) const {
  return index < sockets_.size() && sockets_[index]->busy.load();
}

bool ProductionRun::anyWorking() const {
  for (const auto& s : sockets_) {
    if (s->busy.load()) return true;
  }
  return false;
}

// Blocks until every worker has ended. Both flags go up before the first join, so all sockets wind
// down together. It must not be called from the news callback on a worker, which would then join
// itself.
void ProductionRun::stop() {
  stopRequested_ = true;
  databaseStop_ = 1;
  for (auto& s : sockets_) {
    if (s->worker.joinable()) s->worker.join();
  }
  databaseStop_ = 0;  // nothing runs now: the next chips' statements go through
}

// Only the first call closes line_ and returns its result; later calls return an empty one. The
// workers are joined first because they still settle numbers and write rows through line_.
line::RunFinished ProductionRun::finish() {
  if (finished_) return {};
  stop();
  finished_ = true;
  return line_.finish();
}

void ProductionRun::runChip(Socket& s) {
  auto& session = s.session;
  const auto started = std::chrono::steady_clock::now();
  session.ForgetChipChanged();
  session.files.LoadFile(job_.imageCopy, job_.format);
  line::ChipRun run;
  // If the image does not load, RunChip is skipped and report gets a run with its default values.
  if (session.outcome().succeeded()) {
    line::ChipPlan plan;
    plan.checkSignature = job_.job.signatureCheck;
    plan.erase = job_.job.erase;
    plan.stopRequested = [this] { return stopRequested_.load(); };
    // Null when the job has no serial numbers; otherwise it points into job_, which outlives the
    // worker.
    const line::SerialField* field = job_.job.serial ? &job_.job.serial->field : nullptr;
    run = line::RunChip(session, &line_, field, s.port, plan);
  }
  // Given back before report, so that settling the number and writing the log do not keep the port
  // held.
  session.link.releasePort();
  // Covers loading the image and the chip's steps, but not the report. The steady clock is not
  // affected by changes to the system time.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  report(s, run, seconds);
}

namespace {

// What an operator reads on a tile when a chip did not come out good.
// What a stop left of the chip, as the command line's line says it, with what the operator
// does about it.
std::string StopNote(const commands::ChipSession& session, bool erase) {
  // The job's erase setting matters beyond the wording: a partly written chip can simply run again
  // if the job erases it, otherwise the operator has to erase it first. A value outside these
  // cases gives the bare "stopped".
  switch (line::WhatTheStopLeft(session.state(), erase)) {
    case line::StopLeft::NothingWritten:
      return "stopped: nothing was written; the chip can go again";
    case line::StopLeft::Erased:
      return "stopped after the erase: the chip is erased and nothing was programmed; it can go "
             "again";
    case line::StopLeft::PartlyWritten:
      return erase ? "stopped: the chip is only partly written; run it again (the job erases it)"
                   : "stopped: the chip is only partly written; erase it and program it again";
    case line::StopLeft::NotVerified:
      return "stopped during the verify: the chip is programmed, every byte acknowledged, but "
             "not verified; run it again";
    case line::StopLeft::NotLocked:
      return "stopped before the lock bits: the chip is programmed and verified, but its lock "
             "bits are not set; run it again";
  }
  return "stopped";
}

// What an operator reads on a tile when a chip did not come out good.
std::string WhatToDo(const line::ChipRun& run, const commands::ChipSession& session,
                     const char* causeName, bool erase) {
  // "byte-refused" reads "byte refused" on a tile.
  std::string cause(causeName);
  std::replace(cause.begin(), cause.end(), '-', ' ');
  const std::string why =
      session.outcome().detail.empty() ? cause : cause + " at " + session.outcome().detail;
  // The ends that come before the board's steps have texts of their own. A failed erase and a
  // written chip go on below, where the session's outcome decides.
  switch (run.end) {
    case line::ChipEnd::SocketRefused:
      return run.socket.chip == line::SocketChip::Other
                 ? "another chip (" + run.socket.signature + "): take it out"
                 : "the board does not answer: check its cable and power";
    case line::ChipEnd::NoNumber:
      return run.numberFailure ? run.numberFailure->detail : "no serial number";
    case line::ChipEnd::Stopped:
      return StopNote(session, erase);
    case line::ChipEnd::EraseFailed:
    case line::ChipEnd::Written:
      break;
  }
  // A cancel during the board's steps shows up in the outcome and not in run.end, and gets the
  // same note as a stop before them.
  if (session.outcome().result == core::Result::Cancelled) return StopNote(session, erase);
  return why + ": put the chip aside";
}

}  // namespace

// Runs on the socket's worker, possibly for several sockets at once. The number is settled before
// the row is written, because the row must say whether the chip kept it.
void ProductionRun::report(Socket& s, const line::ChipRun& run, double seconds) {
  const auto& session = s.session;
  const bool empty =
      run.end == line::ChipEnd::SocketRefused && run.socket.chip == line::SocketChip::Empty;
  // The job's quantity reached: the chip was not touched; no row, and the run ends.
  if (run.end == line::ChipEnd::NoNumber && run.numberFailure &&
      run.numberFailure->kind == core::Failure::Kind::LimitReached) {
    SocketNews done;
    done.socket = s.index;
    done.state = SocketState::Done;
    done.text = run.numberFailure->detail;
    done.stopsRun = true;
    // Set before the news goes out, so a receiver that tries to start another chip is refused.
    // Chips already running are not stopped by it.
    halted_ = true;
    news_(done);
    return;
  }
  // The board steps' own outcome, but where the chip ended before them.
  core::Result result = run.end == line::ChipEnd::Stopped         ? core::Result::Cancelled
                        : run.end == line::ChipEnd::SocketRefused ? core::Result::Failed
                        : run.end == line::ChipEnd::NoNumber      ? core::Result::Failed
                                                                  : session.outcome().result;
  // A run that left no result counts as failed, so only an explicit success makes a good chip.
  if (result == core::Result::None) result = core::Result::Failed;
  const bool good = result == core::Result::Succeeded;
  SocketNews n;
  n.socket = s.index;
  std::optional<std::uint64_t> serial = run.serial;
  if (serial) {
    // Settled for failed chips as well as good ones. If that cannot be recorded the run halts,
    // since the number's fate would be unknown.
    const auto settled = line_.settle(*serial, good, session.state().writtenEnd);
    if (settled.settled != line::Settled::Recorded) {
      n.stopsRun = true;
      n.text = "cannot record what became of serial number " + std::to_string(*serial) + ": " +
               settled.error;
    }
    // A number that did not stay on the chip appears neither on the tile nor in the row.
    if (!settled.keptOnChip) serial.reset();
  }
  const char* cause =
      line::RecordCause(result, session.outcome(), session.state(), job_.job.erase, empty);
  n.cause = cause;
  n.serial = serial;
  n.state = good ? SocketState::Good : empty ? SocketState::Empty : SocketState::Failed;
  // A text already set tells of a number that could not be settled, and must not be replaced.
  // Otherwise a good chip numbered 1042 reads "serial number 1042".
  if (n.text.empty()) {
    n.text = good    ? (serial ? "serial number " + std::to_string(*serial) : std::string("good"))
             : empty ? std::string("no chip in the socket")
                     : WhatToDo(run, session, cause, job_.job.erase);
  }
  // An empty socket is no chip: no row, and the yield does not drop.
  if (!empty) {
    // Held while the row is made and written, so rows are written one at a time. recordOf takes
    // mutex_ inside it, only briefly, so setOperator and setLot do not wait for a slow log. The
    // order is recordMutex_ first, then mutex_.
    std::lock_guard guard(recordMutex_);
    line::LogEntry entry = recordOf(s, run, seconds);
    entry.serial = serial;
    entry.result = line::ResultName(result);
    entry.cause = cause;
    const line::RecordWritten written = line_.record(entry);
    if (!written.ok()) {
      // The chip keeps its state, good or not, and the log error is added to its text; but without
      // a row for it no further chip may start.
      n.stopsRun = true;
      n.text += written.csv
                    ? "; cannot write the log: " + written.csv->detail
                    : "; cannot write the log to the line's database: " + written.databaseError;
    }
  }
  if (n.stopsRun) halted_ = true;
  news_(n);
}

line::LogEntry ProductionRun::recordOf(const Socket& s, const line::ChipRun& run, double seconds) {
  static std::atomic<std::uint64_t> counter{0};
  // Drawn once per process, from two random values joined into one 64-bit number. Together with
  // the counter, which all sockets share, it keeps attempts apart across restarts, when counting
  // begins again at 1.
  static const std::string runId =
      core::Format("%llx", static_cast<unsigned long long>(std::random_device{}()) << 32 |
                               std::random_device{}());
  std::lock_guard guard(mutex_);
  line::LogEntry e;
  // Station "L1" with run id "9f3c" gives its third attempt the name "L1-9f3c-3".
  e.attempt = choices_.station + "-" + runId + "-" + std::to_string(++counter);
  e.time = line::LogTime();
  e.station = choices_.station;
  e.operatorName = choices_.operatorName;
  e.lot = choices_.lot;
  e.job = job_.job.hash;
  e.port = s.port;
  e.chip = s.session.state().deviceName;
  e.signature = run.socket.signature;
  e.imageChecksum = std::string(
      core::Trim(core::ChecksumText(s.session.image(), s.session.state().checksumKind)));
  e.seconds = seconds;
  e.program = "vantorelle " VANTORELLE_VERSION;
  e.firmware = s.session.state().boardVersion;
  return e;
}

}  // namespace vantorelle::ui
