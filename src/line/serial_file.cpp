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

std::optional<std::uint64_t> SerialAllocator::readFile(std::string* error) const {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(*file_, ec);
  if (!fs::exists(status)) {
    if (ec && ec != std::errc::no_such_file_or_directory)
      *error = *file_ + ": " + ec.message();  // a folder on the way that cannot be searched
    return std::nullopt;                      // not there yet: the run starts the series
  }
  // A folder, a FIFO or a device holds no number; reading one would block or never end.
  if (!fs::is_regular_file(status)) {
    *error = *file_ + ": not a regular file";
    return std::nullopt;
  }
  std::ifstream in(*file_, std::ios::binary);
  if (!in) {
    // There, but not readable: starting the series again would hand out numbers twice.
    *error = *file_ + ": cannot be read (" +
             std::error_code(errno, std::generic_category()).message() + ")";
    return std::nullopt;
  }
  std::string text(64, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  const auto number = text.size() < 64 ? ParseDecimal(std::string(core::Trim(text))) : std::nullopt;
  if (!number) *error = *file_ + ": not a decimal number";
  return number;
}

bool SerialAllocator::writeFile(std::uint64_t next, std::string* error) const {
  const auto report = files::WriteFileAtomically(*file_, std::to_string(next) + "\n", nullptr,
                                                 platform::DurableWrites());
  if (report.result == files::WriteResult::Ok) return true;
  *error = *file_ + ": " + report.reason;
  return false;
}

bool SerialAllocator::open(const std::optional<std::string>& file, std::uint64_t start, bool dryRun,
                           std::string* error, const std::atomic<int>* stop,
                           std::function<void(const std::string& lockFile)> onWait) {
  std::lock_guard guard(mutex_);
  stop_ = stop;
  onWait_ = std::move(onWait);
  file_ = file;
  next_ = start;
  dryRun_ = dryRun;
  if (!file_) return true;
  std::error_code ec;
  if (auto real = std::filesystem::weakly_canonical(*file_, ec); !ec) file_ = real.string();
  // Refused before anything else happens: no lock file beside it, no board touched.
  if (const auto status = std::filesystem::status(*file_, ec);
      std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    *error = *file_ + ": not a regular file";
    return false;
  }
  if (dryRun_) {
    error->clear();
    if (const auto stored = readFile(error)) next_ = *stored;
    return error->empty();
  }
  platform::FileLock lock(*file_ + ".lock", stop_, NoteWaiting(onWait_, *file_));
  if (!lock.locked()) {
    *error = lock.error();
    return false;
  }
  error->clear();
  if (const auto stored = readFile(error)) {
    next_ = *stored;  // the file wins over --serial-start
    return true;
  }
  if (!error->empty()) return false;
  return writeFile(next_, error);
}

std::uint64_t SerialAllocator::peek() {
  std::lock_guard guard(mutex_);
  if (!returned_.empty()) return *returned_.begin();
  if (file_ && !dryRun_) {
    platform::FileLock lock(*file_ + ".lock", stop_, NoteWaiting(onWait_, *file_));
    std::string error;
    if (const auto stored = readFile(&error)) return std::max(next_, *stored);
  }
  return next_;
}

bool SerialAllocator::catchUp(std::string* error) {
  error->clear();
  if (const auto stored = readFile(error)) next_ = std::max(next_, *stored);
  return error->empty();
}

std::optional<std::uint64_t> SerialAllocator::take(std::string* error) {
  std::lock_guard guard(mutex_);
  if (!returned_.empty()) {
    const std::uint64_t number = *returned_.begin();
    returned_.erase(returned_.begin());
    return number;  // recorded as handed out when it was first taken
  }
  if (!file_) {
    if (next_ > std::numeric_limits<std::uint64_t>::max() - step_) {
      *error = "the serial numbers are used up (the next would pass 18446744073709551615)";
      return std::nullopt;
    }
    const std::uint64_t number = next_;
    next_ += step_;
    return number;
  }
  // One lock from the read to the rename: no other run reads the file between the two, so no
  // other run hands out the number this one takes.
  platform::FileLock lock(*file_ + ".lock", stop_, NoteWaiting(onWait_, *file_));
  if (!lock.locked()) {
    *error = lock.error();
    return std::nullopt;
  }
  if (!catchUp(error)) return std::nullopt;
  if (next_ > std::numeric_limits<std::uint64_t>::max() - step_) {
    // The file would wrap to 0 and hand out every number again.
    *error = "the serial numbers are used up (the next would pass 18446744073709551615)";
    return std::nullopt;
  }
  if (!writeFile(next_ + step_, error)) return std::nullopt;
  const std::uint64_t number = next_;
  next_ += step_;
  return number;
}

void SerialAllocator::giveBack(std::uint64_t number) {
  std::lock_guard guard(mutex_);
  returned_.insert(number);
}

bool SerialAllocator::finish(std::string* error, std::vector<std::uint64_t>* unused) {
  std::lock_guard guard(mutex_);
  const bool done = FinishLocked(error);
  unused->assign(returned_.begin(), returned_.end());
  return done;
}

bool SerialAllocator::FinishLocked(std::string* error) {
  if (!file_ || returned_.empty()) return true;
  platform::FileLock lock(*file_ + ".lock", stop_, NoteWaiting(onWait_, *file_));
  if (!lock.locked()) {
    *error = lock.error();
    return false;
  }
  // Only where nobody else took numbers after this run's last one.
  const auto stored = readFile(error);
  if (!stored || *stored != next_) return true;
  while (!returned_.empty() && *returned_.rbegin() == next_ - step_) {
    returned_.erase(std::prev(returned_.end()));
    next_ -= step_;
  }
  return writeFile(next_, error);
}

}  // namespace vantorelle::line
