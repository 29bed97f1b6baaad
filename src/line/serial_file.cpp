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

core::Expected<std::optional<std::uint64_t>> SerialAllocator::readFile() const {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(*file_, ec);
  if (!fs::exists(status)) {
    // A folder on the way that cannot be searched is no missing file.
    if (ec && ec != std::errc::no_such_file_or_directory)
      return core::Failure{*file_ + ": " + ec.message()};
    return std::optional<std::uint64_t>();  // not there yet: the run starts the series
  }
  // A folder, a FIFO or a device holds no number; reading one would block or never end.
  if (!fs::is_regular_file(status)) return core::Failure{*file_ + ": not a regular file"};
  std::ifstream in(*file_, std::ios::binary);
  if (!in) {
    // There, but not readable: starting the series again would hand out numbers twice.
    return core::Failure{*file_ + ": cannot be read (" +
                         std::error_code(errno, std::generic_category()).message() + ")"};
  }
  std::string text(64, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  const auto number = text.size() < 64 ? ParseDecimal(std::string(core::Trim(text))) : std::nullopt;
  if (!number) return core::Failure{*file_ + ": not a decimal number"};
  return std::optional<std::uint64_t>(*number);
}

std::optional<core::Failure> SerialAllocator::writeFile(std::uint64_t next) const {
  const auto report = files::WriteFileAtomically(*file_, std::to_string(next) + "\n", nullptr,
                                                 platform::DurableWrites());
  if (report.result == files::WriteResult::Ok) return std::nullopt;
  return core::Failure{*file_ + ": " + report.reason};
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
    if (*stored) next_ = **stored;
    return std::nullopt;
  }
  platform::FileLock lock(*file_ + ".lock", stop_, NoteWaiting(onWait_, *file_));
  if (!lock.locked()) return core::Failure{lock.error()};
  const auto stored = readFile();
  if (!stored) return stored.failure();
  if (*stored) {
    next_ = **stored;  // the file wins over --serial-start
    return std::nullopt;
  }
  return writeFile(next_);
}

std::uint64_t SerialAllocator::peek() {
  std::lock_guard guard(mutex_);
  if (!returned_.empty()) return *returned_.begin();
  if (file_ && !dryRun_) {
    platform::FileLock lock(*file_ + ".lock", stop_, NoteWaiting(onWait_, *file_));
    if (const auto stored = readFile(); stored && *stored) return std::max(next_, **stored);
  }
  return next_;
}

std::optional<core::Failure> SerialAllocator::catchUp() {
  const auto stored = readFile();
  if (!stored) return stored.failure();
  if (*stored) next_ = std::max(next_, **stored);
  return std::nullopt;
}

core::Expected<std::uint64_t> SerialAllocator::take() {
  std::lock_guard guard(mutex_);
  if (!returned_.empty()) {
    const std::uint64_t number = *returned_.begin();
    returned_.erase(returned_.begin());
    return number;  // recorded as handed out when it was first taken
  }
  const core::Failure usedUp{
      "the serial numbers are used up (the next would pass 18446744073709551615)"};
  if (!file_) {
    if (next_ > std::numeric_limits<std::uint64_t>::max() - step_) return usedUp;
    const std::uint64_t number = next_;
    next_ += step_;
    return number;
  }
  // One lock from the read to the rename: no other run reads the file between the two, so no
  // other run hands out the number this one takes.
  platform::FileLock lock(*file_ + ".lock", stop_, NoteWaiting(onWait_, *file_));
  if (!lock.locked()) return core::Failure{lock.error()};
  if (auto failure = catchUp()) return *failure;
  // The file would wrap to 0 and hand out every number again.
  if (next_ > std::numeric_limits<std::uint64_t>::max() - step_) return usedUp;
  if (auto failure = writeFile(next_ + step_)) return *failure;
  const std::uint64_t number = next_;
  next_ += step_;
  return number;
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
  if (!stored || !*stored || **stored != next_) return std::nullopt;
  while (!returned_.empty() && *returned_.rbegin() == next_ - step_) {
    returned_.erase(std::prev(returned_.end()));
    next_ -= step_;
  }
  return writeFile(next_);
}

}  // namespace vantorelle::line
