#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vantorelle::platform {

// A file that rows are appended to, one whole row per write: the production log. Opened once,
// before the first chip; only a regular file (or a new one) is taken, so nothing waits on a
// FIFO or writes into a device.
class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // False with the reason in error() when the file cannot be opened for appending or is not
  // a regular file.
  bool open(const std::string& path);
  // Writes header first when the file is empty, under an exclusive lock on the file, so two
  // runs that start the same log at once write it once.
  bool writeHeaderIfEmpty(const std::string& header);
  // Appends one row with a single write; false with the reason in error() when it did not go
  // out whole.
  bool append(const std::string& row);
  // Under the same lock: reads what the file holds from offset `from` to its end (all of it,
  // with fromStart set, when the file is shorter than that: it was cut), and appends the row
  // that make builds from those bytes. *end is then the file's end after the row. For rows
  // that name the row before them.
  using RowMaker = std::function<std::string(const std::string& since, bool fromStart)>;
  bool appendAfter(std::uint64_t from, const RowMaker& make, std::uint64_t* end);
  const std::string& error() const { return error_; }
  // A log that was refused leaves no trace: the file is removed when this object created it
  // and it is still empty.
  void discardIfCreated();

 private:
  std::string path_;
  std::string error_;
  bool created_ = false;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

}  // namespace vantorelle::platform
