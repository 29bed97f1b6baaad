#include "line/serial_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <system_error>

#include "core/format.h"
#include "core/text.h"
#include "files/atomic_file.h"
#include "platform/file_lock.h"
#include "platform/file_sync.h"

namespace vantorelle::line {
namespace {

// Told once when another program (another station's run) holds the serial file's lock.
std::function<void()> NoteWaiting(const std::function<void(const std::string&)>& onWait,
                                  const std::string& file) {
  if (!onWait) return {};
  return [onWait, file] { onWait(file + ".lock"); };
}

}  // namespace

namespace {

// A job's count as the file's line after the number keeps it:
//   quantity <job> <quantity> good <good> held <number> <number> ...
std::optional<std::pair<std::string, SerialAllocator::Tally>> ReadTally(std::string_view line) {
  const auto words = core::Split(line, ' ');
  if (words.size() < 6 || words[0] != "quantity" || words[3] != "good" || words[5] != "held")
    return std::nullopt;
  SerialAllocator::Tally t;
  const auto quantity = ParseDecimal(std::string(words[2]));
  const auto good = ParseDecimal(std::string(words[4]));
  if (words[1].empty() || !quantity || !good) return std::nullopt;
  t.quantity = *quantity;
  t.good = *good;
  for (std::size_t i = 6; i < words.size(); ++i) {
    const auto n = ParseDecimal(std::string(words[i]));
    if (!n) return std::nullopt;
    t.held.insert(*n);
  }
  return std::pair{std::string(words[1]), t};
}

std::string TallyLine(const std::string& job, const SerialAllocator::Tally& t) {
  // Appended, not concatenated: GCC 12 at -O3 warns on a chain of + here.
  std::string line = "quantity ";
  line.append(job).append(" ").append(std::to_string(t.quantity));
  line.append(" good ").append(std::to_string(t.good)).append(" held");
  for (const std::uint64_t n : t.held) line.append(" ").append(std::to_string(n));
  line.push_back('\n');
  return line;
}

constexpr std::streamsize kMaxSerialFile = 1 << 20;

}  // namespace

core::Expected<std::optional<SerialAllocator::Stored>> SerialAllocator::readFile() const {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(*file_, ec);
  if (!fs::exists(status)) {
    // A folder on the way that cannot be searched is no missing file.
    if (ec && ec != std::errc::no_such_file_or_directory)
      return core::Failure{*file_ + ": " + ec.message()};
    return std::optional<Stored>();  // not there yet: the run starts the series
  }
  // A folder, a FIFO or a device holds no number; reading one would block or never end.
  if (!fs::is_regular_file(status)) return core::Failure{*file_ + ": not a regular file"};
  std::ifstream in(*file_, std::ios::binary);
  if (!in) {
    // There, but not readable: starting the series again would hand out numbers twice.
    return core::Failure{*file_ + ": cannot be read (" +
                         std::error_code(errno, std::generic_category()).message() + ")"};
  }
  // As much as the file holds, and one byte more to see that it holds no more than the most.
  const auto size = fs::file_size(*file_, ec);
  const auto room = static_cast<std::streamsize>(
      std::min<std::uintmax_t>(ec ? kMaxSerialFile : size + 1, kMaxSerialFile));
  std::string text(static_cast<std::size_t>(room), '\0');
  in.read(text.data(), room);
  text.resize(static_cast<std::size_t>(in.gcount()));
  const auto lines = core::Split(core::Trim(text), '\n');
  const auto number = text.size() < static_cast<std::size_t>(kMaxSerialFile) && !lines.empty()
                          ? ParseDecimal(std::string(core::Trim(lines.front())))
                          : std::nullopt;
  if (!number) return core::Failure{*file_ + ": not a decimal number"};
  Stored stored;
  stored.next = *number;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    auto tally = ReadTally(core::Trim(lines[i]));
    if (!tally)
      return core::Failure{*file_ + ":" + std::to_string(i + 1) +
                           ": not a job's count (quantity JOB N good N held ...)"};
    stored.tallies[tally->first] = tally->second;
  }
  return std::optional<Stored>(std::move(stored));
}

std::optional<core::Failure> SerialAllocator::writeFile(std::uint64_t next) const {
  return writeFile(Stored{next, {}});
}

std::optional<core::Failure> SerialAllocator::writeFile(const Stored& stored) const {
  std::string text = std::to_string(stored.next) + "\n";
  for (const auto& [job, tally] : stored.tallies) text += TallyLine(job, tally);
  const auto report = files::WriteFileAtomically(*file_, text, nullptr, platform::DurableWrites());
  if (report.result == files::WriteResult::Ok) return std::nullopt;
  return core::Failure{*file_ + ": " + report.reason};
}

std::optional<core::Failure> SerialAllocator::countTake(std::uint64_t number, Tally& tally) const {
  tally.quantity = quantity_;
  if (tally.good + tally.held.size() >= quantity_)
    return core::Failure{
        core::Format("the job's quantity is reached: %llu of %llu good chips are made or in a "
                     "socket now",
                     static_cast<unsigned long long>(tally.good + tally.held.size()),
                     static_cast<unsigned long long>(quantity_)),
        core::Failure::Kind::LimitReached};
  tally.held.insert(number);
  return std::nullopt;
}

std::optional<core::Failure> SerialAllocator::open(
    const std::optional<std::string>& file, std::uint64_t start, bool dryRun,
    const std::atomic<int>* stop, std::function<void(const std::string& lockFile)> onWait) {
  std::lock_guard guard(mutex_);
  stop_ = stop;
  onWait_ = std::move(onWait);
  file_ = file;
  next_ = start;
  dryRun_ = dryRun;
  if (!file_) return std::nullopt;
  std::error_code ec;
  if (auto real = std::filesystem::weakly_canonical(*file_, ec); !ec) file_ = real.string();
  // Refused before anything else happens: no lock file beside it, no board touched.
  if (const auto status = std::filesystem::status(*file_, ec);
      std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    return core::Failure{*file_ + ": not a regular file"};
  if (dryRun_) {
    const auto stored = readFile();
    if (!stored) return stored.failure();
    if (*stored) next_ = (*stored)->next;
    return std::nullopt;
  }
  platform::FileLock lock(*file_ + ".lock", stop_, NoteWaiting(onWait_, *file_));
  if (!lock.locked()) return core::Failure{lock.error()};
  const auto stored = readFile();
  if (!stored) return stored.failure();
  if (*stored) {
    next_ = (*stored)->next;  // the file wins over --serial-start
    return std::nullopt;
  }
  return writeFile(next_);
}

std::uint64_t SerialAllocator::peek() {
  std::lock_guard guard(mutex_);
  if (!returned_.empty()) return *returned_.begin();
  if (file_ && !dryRun_) {
    platform::FileLock lock(*file_ + ".lock", stop_, NoteWaiting(onWait_, *file_));
    if (const auto stored = readFile(); stored && *stored) return std::max(next_, (*stored)->next);
  }
  return next_;
}

core::Expected<std::uint64_t> SerialAllocator::take() {
  std::lock_guard guard(mutex_);
  const bool returned = !returned_.empty();
  if (returned && quantity_ == 0) {
    const std::uint64_t number = *returned_.begin();
    returned_.erase(returned_.begin());
    return number;  // recorded as handed out when it was first taken
  }
  const core::Failure usedUp{
      "the serial numbers are used up (the next would pass 18446744073709551615)"};
  // Handed out: the smallest given back, else the next; recorded before the caller learns it.
  const auto candidate = [&] { return returned ? *returned_.begin() : next_; };
  const auto handOut = [&] {
    const std::uint64_t number = candidate();
    if (returned) {
      returned_.erase(returned_.begin());
    } else {
      next_ += step_;
    }
    return number;
  };
  if (!file_) {
    if (!returned && next_ > std::numeric_limits<std::uint64_t>::max() - step_) return usedUp;
    if (quantity_ > 0) {
      if (auto refused = countTake(candidate(), tally_)) return *refused;
    }
    return handOut();
  }
  // One lock from the read to the rename: no other run reads the file between the two, so no
  // other run hands out the number this one takes.
  platform::FileLock lock(*file_ + ".lock", stop_, NoteWaiting(onWait_, *file_));
  if (!lock.locked()) return core::Failure{lock.error()};
  const auto stored = readFile();
  if (!stored) return stored.failure();
  Stored state = *stored ? **stored : Stored{next_, {}};
  next_ = std::max(next_, state.next);
  // The file would wrap to 0 and hand out every number again.
  if (!returned && next_ > std::numeric_limits<std::uint64_t>::max() - step_) return usedUp;
  if (quantity_ > 0) {
    if (auto refused = countTake(candidate(), state.tallies[job_])) return *refused;
  }
  state.next = returned ? next_ : next_ + step_;
  if (auto failure = writeFile(state)) return *failure;
  return handOut();
}

SerialSource::Settling SerialAllocator::settle(std::uint64_t number, bool good, bool reachedField) {
  if (!good && !reachedField) giveBack(number);
  std::lock_guard guard(mutex_);
  if (!good && reachedField) void_.insert(number);
  if (quantity_ == 0) return {};
  if (!file_) {
    if (tally_.held.erase(number) > 0 && good) ++tally_.good;
    return {};
  }
  // The count is the file's: what every run on it sees.
  const auto lost = [&](const std::string& why) {
    return Settling{Settled::Lost, "the job's count in " + *file_ + " was not written: " + why};
  };
  platform::FileLock lock(*file_ + ".lock", stop_, NoteWaiting(onWait_, *file_));
  if (!lock.locked()) return lost(lock.error());
  const auto stored = readFile();
  if (!stored) return lost(stored.failure().detail);
  if (!*stored) return lost("the file is gone");
  Stored state = **stored;
  Tally& tally = state.tallies[job_];
  if (tally.held.erase(number) == 0) return {};  // settled before
  if (good) ++tally.good;
  if (auto failure = writeFile(state)) return lost(failure->detail);
  return {};
}

void SerialAllocator::giveBack(std::uint64_t number) {
  std::lock_guard guard(mutex_);
  returned_.insert(number);
}

SerialSource::Finished SerialAllocator::finish() {
  std::lock_guard guard(mutex_);
  Finished f;
  f.failure = FinishLocked();
  f.unused.assign(returned_.begin(), returned_.end());
  return f;
}

std::optional<core::Failure> SerialAllocator::FinishLocked() {
  if (!file_ || returned_.empty()) return std::nullopt;
  platform::FileLock lock(*file_ + ".lock", stop_, NoteWaiting(onWait_, *file_));
  if (!lock.locked()) return core::Failure{lock.error()};
  // Only where nobody else took numbers after this run's last one.
  const auto stored = readFile();
  if (!stored || !*stored || (*stored)->next != next_) return std::nullopt;
  while (!returned_.empty() && *returned_.rbegin() == next_ - step_) {
    returned_.erase(std::prev(returned_.end()));
    next_ -= step_;
  }
  Stored state = **stored;
  state.next = next_;
  return writeFile(state);
}

}  // namespace vantorelle::line
