#include "settings/settings_file.h"

#include <cstdio>
#include <string>
#include <system_error>

#include "files/atomic_file.h"

namespace vantorelle::settings {

SettingsStore SettingsFile::Load() {
  damagedLines_ = 0;
  unreadable_ = false;
  warning_.clear();
  std::error_code ec;
  const auto status = std::filesystem::status(path_, ec);  // through links
  if (!std::filesystem::exists(status)) return {};
  // Only a regular file is read: a FIFO would block every start, a device never end.
  if (!std::filesystem::is_regular_file(status)) {
    unreadable_ = true;
    warning_ = path_.string() + ": not a regular file; default settings are used";
    return {};
  }
  // Read with the C library: a stream would throw on a read error. Never more than the limit
  // and one byte, whatever the file claims as its size.
  std::FILE* file = std::fopen(path_.string().c_str(), "rb");
  std::string text;
  bool readOk = file != nullptr;
  if (file != nullptr) {
    char chunk[4096];
    std::size_t n = 0;
    while (text.size() <= MaxSize && (n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
      text.append(chunk, n);
    readOk = std::ferror(file) == 0;
    std::fclose(file);
  }
  if (!readOk) {
    unreadable_ = true;
    warning_ = path_.string() + ": cannot be read; default settings are used";
    return {};
  }
  if (text.size() > MaxSize) {
    // Far larger than any settings file this program writes: damaged. It is kept as
    // "<name>.damaged" before the next save.
    damagedLines_ = 1;
    warning_ = path_.string() + ": larger than 1 MiB, taken as damaged; default settings are used";
    return {};
  }
  return SettingsStore::Parse(text, &damagedLines_);
}

bool SettingsFile::Save(const SettingsStore& store) {
  if (unreadable_) return false;
  std::error_code ec;
  if (damagedLines_ > 0 && std::filesystem::exists(path_, ec)) {
    auto backup = path_;
    backup += ".damaged";
    std::filesystem::copy_file(path_, backup, std::filesystem::copy_options::overwrite_existing,
                               ec);
    if (ec) return false;
    damagedLines_ = 0;
  }
  std::filesystem::create_directories(path_.parent_path(), ec);
  return files::WriteFileAtomically(path_, store.Serialize()).result == files::WriteResult::Ok;
}

}  // namespace vantorelle::settings
