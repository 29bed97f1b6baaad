#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/append_file.h"
#include "platform/file_sync.h"

namespace vantorelle::platform {

AppendFile::~AppendFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool AppendFile::open(const std::string& path) {
  path_ = path;
  // Without blocking: a FIFO would otherwise wait for a reader here. A file that another run
  // or another board creates between the two opens is opened as it is.
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 100; ++tries) {
    fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) break;
    fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
    created_ = fd >= 0;
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error_ = path + ": " + std::strerror(errno);
    return false;
  }
  if (created_) SyncFolderOf(path);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error_ = path + ": not a regular file";
    ::close(fd);
    return false;
  }
  ::fcntl(fd, F_SETFL, O_APPEND);  // a regular file: ordinary writes from here on
  fd_ = fd;
  return true;
}

void AppendFile::discardIfCreated() {
  struct stat st {};
  if (created_ && fd_ >= 0 && ::fstat(fd_, &st) == 0 && st.st_size == 0) ::unlink(path_.c_str());
}

bool AppendFile::writeHeaderIfEmpty(const std::string& header) {
  if (::flock(fd_, LOCK_EX) != 0) {
    error_ = path_ + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  bool ok = ::fstat(fd_, &st) == 0;
  if (ok && st.st_size == 0) ok = append(header);
  ::flock(fd_, LOCK_UN);
  return ok;
}

bool AppendFile::append(const std::string& row) {
  return appendAfter(
      0, [&row](const std::string&, bool) { return row; }, nullptr);
}

bool AppendFile::appendAfter(std::uint64_t from, const RowMaker& make, std::uint64_t* end) {
  // Under the lock that every run on the file takes, so that taking back a partial row cuts
  // nothing but this row, and a row that names the one before it names the last one written.
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      error_ = path_ + ": " + std::strerror(errno);
      return false;
    }
  }
  struct stat before {};
  const bool sized = ::fstat(fd_, &before) == 0;
  const auto size = sized ? static_cast<std::uint64_t>(before.st_size) : 0;
  std::string since;
  const bool fromStart = from > size;
  if (end != nullptr) {
    std::uint64_t at = fromStart ? 0 : from;
    since.resize(static_cast<std::size_t>(size - at));
    for (std::size_t got = 0; got < since.size();) {
      const ssize_t n =
          ::pread(fd_, since.data() + got, since.size() - got, static_cast<off_t>(at + got));
      if (n <= 0 && !(n < 0 && errno == EINTR)) {
        error_ = path_ + ": " + (n < 0 ? std::strerror(errno) : "the file ended early");
        ::flock(fd_, LOCK_UN);
        return false;
      }
      if (n > 0) got += static_cast<std::size_t>(n);
    }
  }
  const std::string row = make(since, fromStart);
  bool ok = false;
  for (;;) {
    const ssize_t n = ::write(fd_, row.data(), row.size());
    if (n == static_cast<ssize_t>(row.size())) {
      // On the disk before the next chip: a row lost to a power cut would be a chip
      // unaccounted for.
      ok = SyncDescriptor(fd_);
      if (!ok) error_ = path_ + ": " + std::strerror(errno);
      if (end != nullptr) *end = size + row.size();
      break;
    }
    if (n < 0 && errno == EINTR) continue;
    error_ = path_ + ": " + (n < 0 ? std::strerror(errno) : "the row was cut short (disk full?)");
    if (n > 0 && (!sized || ::ftruncate(fd_, before.st_size) != 0))
      error_ += "; the partial row could not be taken back";
    break;
  }
  ::flock(fd_, LOCK_UN);
  return ok;
}

}  // namespace vantorelle::platform

#include "platform/file_lock.h"

namespace vantorelle::platform {

FileLock::FileLock(const std::string& path, const std::atomic<int>* stop,
                   const std::function<void()>& onWait) {
  // Without blocking: a FIFO put in its place must not hold the program in open().
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd_ < 0) {
    error_ = path + ": " + std::strerror(errno);
    return;
  }
  if (struct stat st{}; ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    error_ = path + ": not a regular file";
    return;
  }
  // Tried without blocking, then again every 20 ms: a blocking wait would not see a stop.
  for (bool first = true;; first = false) {
    if ((locked_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0)) return;
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (first && onWait) onWait();
    if (stop != nullptr && stop->load() != 0) {
      error_ = path + ": stopped while waiting for another program to let go of it";
      return;
    }
    ::usleep(20000);
  }
  error_ = path + ": " + std::strerror(errno);
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the lock
}

}  // namespace vantorelle::platform
