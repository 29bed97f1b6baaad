#include "line/line_run.h"

namespace vantorelle::line {

std::optional<core::Failure> LineRun::open(const LineRunSpec& spec) {
  spec_ = spec;
  if (spec_.serial) {
    if (spec_.station == nullptr) {
      std::string error;
      if (!file_.open(spec_.serialFile, spec_.first, spec_.dryRun, &error, spec_.stop,
                      spec_.onWait))
        return core::Failure{"cannot use the serial file: " + error};
      file_.setStep(spec_.step);
      serials_ = &file_;
    } else {
      serials_ = &spec_.station->serials();
    }
    const std::uint64_t first = spec_.station != nullptr ? spec_.first : file_.peek();
    if (!SerialFits(first, *spec_.serial))
      return core::Failure{DoesNotFitText(first, *spec_.serial)};
  }
  if (spec_.logPath) {
    if (auto failure = log_.open(*spec_.logPath, spec_.forJob))
      return core::Failure{"cannot use the log: " + failure->detail};
  }
  return std::nullopt;
}

std::uint64_t LineRun::peek() {
  return serials_ != nullptr ? serials_->peek() : 0;
}

core::Expected<std::uint64_t> LineRun::take(const std::string& board) {
  std::string error;
  const auto taken = serials_->take(board, &error);
  if (!taken) return core::Failure{"cannot record the serial number: " + error};
  if (!SerialFits(*taken, *spec_.serial)) {
    std::string ignored;  // never written: handed out again, or settled by the next start
    serials_->settle(*taken, false, false, &ignored);
    return core::Failure{DoesNotFitText(*taken, *spec_.serial) + " any more"};
  }
  return *taken;
}

NumberSettled LineRun::settle(std::uint64_t number, bool good, std::uint32_t writtenEnd) {
  NumberSettled s;
  const bool reachedField = writtenEnd > spec_.serial->address;
  s.settled = serials_->settle(number, good, reachedField, &s.error);
  s.keptOnChip = good || reachedField;
  return s;
}

RecordWritten LineRun::record(const LogEntry& entry, bool csv) {
  RecordWritten w;
  if (spec_.dryRun) return w;
  if (csv && spec_.logPath) {
    std::lock_guard guard(logMutex_);
    w.csv = log_.append(entry);
  }
  if (spec_.station != nullptr) w.database = spec_.station->log(entry, &w.databaseError);
  return w;
}

RunFinished LineRun::finish() {
  RunFinished f;
  if (!spec_.serial) return f;
  std::string error;
  if (!serials_->finish(&error, &f.unused)) f.serialFile = core::Failure{error};
  if (spec_.station == nullptr) f.voided = file_.voided();
  return f;
}

}  // namespace vantorelle::line
