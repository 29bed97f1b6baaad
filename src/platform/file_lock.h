#pragma once

#include <atomic>
#include <functional>
#include <string>

namespace vantorelle::platform {

// An exclusive lock on a file of its own (created when missing), held for this object's life:
// what several programs that share one file (the serial-number file) take before they read
// and replace it.
class FileLock {
 public:
  // While another program holds the lock, waits for it (onWait, when given, runs once as the
  // wait starts, so that the user learns why nothing moves); a stop (stop set to non-zero, by a
  // signal handler) ends the wait without the lock.
  explicit FileLock(const std::string& path, const std::atomic<int>* stop = nullptr,
                    const std::function<void()>& onWait = {});
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool locked() const { return locked_; }
  const std::string& error() const { return error_; }

 private:
  bool locked_ = false;
  std::string error_;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

}  // namespace vantorelle::platform
