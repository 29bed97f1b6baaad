#pragma once

#include <string>

namespace vantorelle::platform {

// An exclusive lock on a file of its own (created when missing), held for this object's life:
// what several programs that share one file (the serial-number file) take before they read
// and replace it.
class FileLock {
 public:
  explicit FileLock(const std::string& path);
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
