#include <windows.h>

#include "platform/append_file.h"

namespace vantorelle::platform {
namespace {

// Must run before another system call replaces the thread's error code. A code without a system
// text leaves the buffer zeroed, so only the path and colon remain.
std::string LastError(const std::string& path) {
  char text[256] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 GetLastError(), 0, text, sizeof text, nullptr);
  std::string reason = text;
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  return path + ": " + reason;
}

// The whole file locked against every other run on it, for as long as it lives.
class WholeFileLock {
 public:
  explicit WholeFileLock(HANDLE file) : file_(file) {
    locked_ = LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole_) != 0;
  }
  ~WholeFileLock() {
    if (locked_) UnlockFileEx(file_, 0, MAXDWORD, MAXDWORD, &whole_);
  }
  WholeFileLock(const WholeFileLock&) = delete;
  WholeFileLock& operator=(const WholeFileLock&) = delete;
  bool locked() const { return locked_; }

 private:
  HANDLE file_;
  OVERLAPPED whole_{};
  bool locked_ = false;
};

bool FileSize(HANDLE file, std::uint64_t* size) {
  LARGE_INTEGER bytes{};
  if (GetFileSizeEx(file, &bytes) == 0) return false;
  *size = static_cast<std::uint64_t>(bytes.QuadPart);
  return true;
}

}  // namespace

AppendFile::~AppendFile() {
  if (handle_ != nullptr) CloseHandle(handle_);
}

bool AppendFile::open(const std::string& path) {
  path_ = path;
  HANDLE h = CreateFileA(path.c_str(), FILE_APPEND_DATA | FILE_READ_DATA,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error_ = LastError(path);
    return false;
  }
  if (GetFileType(h) != FILE_TYPE_DISK) {
    error_ = path + ": not a regular file";
    CloseHandle(h);
    return false;
  }
  handle_ = h;
  return true;
}

bool AppendFile::writeHeaderIfEmpty(const std::string& header) {
  const WholeFileLock lock(handle_);
  std::uint64_t size = 0;
  if (!lock.locked() || !FileSize(handle_, &size)) {
    error_ = LastError(path_);
    return false;
  }
  return size != 0 || append(header);
}

bool AppendFile::append(const std::string& row) {
  DWORD written = 0;
  // On the disk before the next chip: a row lost to a power cut would be a chip unaccounted for.
  if (WriteFile(handle_, row.data(), static_cast<DWORD>(row.size()), &written, nullptr) &&
      written == row.size()) {
    FlushFileBuffers(handle_);
    return true;
  }
  error_ = LastError(path_);
  return false;
}

bool AppendFile::appendAfter(std::uint64_t from, const RowMaker& make, std::uint64_t* end) {
  const WholeFileLock lock(handle_);
  std::uint64_t bytes = 0;
  if (!lock.locked() || !FileSize(handle_, &bytes)) {
    error_ = LastError(path_);
    return false;
  }
  bool ok = true;
  const bool fromStart = from > bytes;
  const std::uint64_t at = fromStart ? 0 : from;
  std::string since(static_cast<std::size_t>(bytes - at), '\0');
  for (std::size_t got = 0; ok && got < since.size();) {
    OVERLAPPED offset{};
    offset.Offset = static_cast<DWORD>((at + got) & 0xFFFFFFFFu);
    offset.OffsetHigh = static_cast<DWORD>((at + got) >> 32);
    DWORD n = 0;
    ok = ReadFile(handle_, since.data() + got, static_cast<DWORD>(since.size() - got), &n,
                  &offset) != 0 &&
         n > 0;
    got += n;
  }
  if (ok) {
    const std::string row = make(since, fromStart);
    ok = append(row);
    if (ok && end != nullptr) *end = bytes + row.size();
  } else {
    error_ = LastError(path_);
  }
  return ok;
}

void AppendFile::discardIfCreated() {}

}  // namespace vantorelle::platform

#include "platform/file_lock.h"

namespace vantorelle::platform {

FileLock::FileLock(const std::string& path, const std::atomic<int>* stop,
                   const std::function<void()>& onWait) {
  HANDLE h =
      CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error_ = LastError(path);
    return;
  }
  // Kept even when the lock is never obtained, so locked(), not an open handle, tells whether it
  // is held.
  handle_ = h;
  // Tried without waiting, then again every 20 ms: a blocking wait would not see a stop.
  for (bool first = true;; first = false) {
    OVERLAPPED whole{};
    locked_ = LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                         MAXDWORD, &whole) != 0;
    if (locked_) return;
    // Only a lock held elsewhere is retried; another error ends the loop and is reported below it.
    if (GetLastError() != ERROR_LOCK_VIOLATION) break;
    if (first && onWait) onWait();
    if (stop != nullptr && stop->load() != 0) {
      error_ = path + ": stopped while waiting for another program to let go of it";
      return;
    }
    Sleep(20);
  }
  error_ = LastError(path);
}

FileLock::~FileLock() {
  if (handle_ != nullptr) CloseHandle(handle_);
}

}  // namespace vantorelle::platform
