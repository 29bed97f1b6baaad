#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/append_file.h"

namespace vantorelle::platform {

AppendFile::~AppendFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool AppendFile::open(const std::string& path) {
  path_ = path;
  // Without blocking: a FIFO would otherwise wait for a reader here.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    error_ = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error_ = path + ": not a regular file";
    ::close(fd);
    return false;
  }
  ::fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);  // a regular file: ordinary writes from here on
  fd_ = fd;
  return true;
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
  for (;;) {
    const ssize_t n = ::write(fd_, row.data(), row.size());
    if (n == static_cast<ssize_t>(row.size())) return true;
    if (n < 0 && errno == EINTR) continue;
    error_ = path_ + ": " + (n < 0 ? std::strerror(errno) : "the row was cut short (disk full?)");
    if (n > 0) {
      // Part of a row must not glue the next run's row onto it: the part is taken back.
      struct stat st {};
      if (::fstat(fd_, &st) == 0 && ::ftruncate(fd_, st.st_size - n) != 0)
        error_ += "; the partial row could not be taken back";
    }
    return false;
  }
}

}  // namespace vantorelle::platform

#include "platform/file_lock.h"

namespace vantorelle::platform {

FileLock::FileLock(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    error_ = path + ": " + std::strerror(errno);
    return;
  }
  while (!(locked_ = ::flock(fd_, LOCK_EX) == 0) && errno == EINTR) {
  }
  if (!locked_) error_ = path + ": " + std::strerror(errno);
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the lock
}

}  // namespace vantorelle::platform
