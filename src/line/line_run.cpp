/*
 * Carries one production run from open, through a take, settle and record for a chip, to finish.
 * open aims one SerialSource pointer at either the run's own serial file or the station's numbers,
 * so take, settle and finish work the same for both. Boards on several threads share one mutex,
 * which guards the CSV log, the row count and the checkpoint that signs the log's head.
 */
#include "line/line_run.h"

namespace vantorelle::line {

std::optional<core::Failure> LineRun::open(const LineRunSetup& setup) {
  setup_ = setup;
  if (setup_.serial) {
    if (setup_.station == nullptr) {
      // The run's own file is opened only without a station; with one, the numbers and their limit
      // are not this file's concern.
      if (auto failure = file_.open(setup_.serialFile, setup_.first, setup_.dryRun, setup_.stop,
                                    setup_.onWait))
        return core::Failure{"cannot use the serial file: " + failure->detail};
      file_.setStep(setup_.step);
      if (setup_.quantity) file_.setQuantity(setup_.jobHash, *setup_.quantity);
      serials_ = &file_;
    } else {
      serials_ = &setup_.station->serials();
    }
    // The serial file may already be past the setup's first number, so its own next number is the
    // one that has to fit.
    const std::uint64_t first = setup_.station != nullptr ? setup_.first : file_.peek();
    if (!SerialFits(first, *setup_.serial))
      return core::Failure{DoesNotFitText(first, *setup_.serial)};
  }
  if (setup_.logPath) {
    if (auto failure = log_.open(*setup_.logPath, setup_.forJob))
      return core::Failure{"cannot use the log: " + failure->detail};
    if (!setup_.dryRun && !setup_.jobText.empty()) {
      if (auto failure = KeepJobBeside(*setup_.logPath, setup_.jobHash, setup_.jobText))
        return core::Failure{"cannot keep the job beside the log: " + failure->detail};
    }
  }
  return std::nullopt;
}

std::uint64_t LineRun::peek() {
  return serials_ != nullptr ? serials_->peek() : 0;
}

core::Expected<std::uint64_t> LineRun::take(const std::string& board) {
  const auto taken = serials_->take(board);
  // Passed on whole, so that the caller can tell by its kind that the limit was reached and not
  // that recording failed.
  if (!taken && taken.failure().kind == core::Failure::Kind::LimitReached) return taken.failure();
  if (!taken) return core::Failure{"cannot record the serial number: " + taken.failure().detail};
  if (!SerialFits(*taken, *setup_.serial)) {
    // Never written: handed out again, or settled by the next start.
    serials_->settle(*taken, false, false);
    return core::Failure{DoesNotFitText(*taken, *setup_.serial) + " any more"};
  }
  return *taken;
}

NumberSettled LineRun::settle(std::uint64_t number, bool good, std::uint32_t writtenEnd) {
  // Strictly greater, as writtenEnd itself was not reached: with the field at 0x100, an end of
  // 0x100 left it alone, while 0x101 wrote its first byte.
  const bool reachedField = writtenEnd > setup_.serial->address;
  const SerialSource::Settling settling = serials_->settle(number, good, reachedField);
  NumberSettled s;
  s.settled = settling.settled;
  s.error = settling.error;
  s.keptOnChip = good || reachedField;
  return s;
}

RecordWritten LineRun::record(const LogEntry& entry, bool csv) {
  RecordWritten w;
  if (setup_.dryRun) return w;
  if (csv && setup_.logPath) {
    std::lock_guard guard(logMutex_);
    w.csv = log_.append(entry);
  }
  if (setup_.station != nullptr) {
    const SerialSource::Settling logged = setup_.station->log(entry);
    w.database = logged.settled;
    w.databaseError = logged.error;
  }
  if (!setup_.stationKey.empty() && w.csv == std::nullopt) {
    // Taken anew after the append's guard has gone: checkpoint() expects the caller to hold this
    // mutex, which cannot be locked twice by one thread.
    std::lock_guard guard(logMutex_);
    ++recorded_;
    // Zero is tested first because a remainder by zero is undefined. With 50, the rows 50, 100 and
    // 150 bring a checkpoint.
    if (setup_.checkpointEvery > 0 && recorded_ % setup_.checkpointEvery == 0)
      w.checkpoint = checkpoint();
  }
  return w;
}

std::optional<core::Failure> LineRun::checkpoint() {
  // Nothing was recorded since the last one: finish right after a periodic checkpoint, or a run
  // without chips, signs nothing more.
  if (checkpointed_ == recorded_) return std::nullopt;
  checkpointed_ = recorded_;
  if (setup_.logPath) {
    if (const auto head = log_.head(setup_.stationName)) {
      Checkpoint c{setup_.stationName, head->first, head->second, LogTime(), {}, {}};
      if (!SignCheckpoint(c, setup_.stationKey))
        return core::Failure{"the station's key is no secret key"};
      if (auto failure = AppendCheckpoint(*setup_.logPath, c)) return failure;
    }
  }
  if (setup_.station != nullptr) return setup_.station->checkpoint(setup_.stationKey);
  return std::nullopt;
}

RunFinished LineRun::finish() {
  RunFinished f;
  if (!setup_.stationKey.empty() && !setup_.dryRun) {
    std::lock_guard guard(logMutex_);
    f.checkpoint = checkpoint();
  }
  // Without a serial field serials_ was never set, so the numbers' end must not be reached.
  if (!setup_.serial) return f;
  SerialSource::Finished finished = serials_->finish();
  f.serialFile = std::move(finished.failure);
  f.unused = std::move(finished.unused);
  if (setup_.station == nullptr) f.voided = file_.voided();
  return f;
}

}  // namespace vantorelle::line
