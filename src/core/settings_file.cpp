/*
 * Loads and saves the settings text as a whole. Load records what was wrong with the file and Save
 * consults that record before replacing it, so Load has to run first on the same object.
 */
#include "core/settings_file.h"

#include <cstdio>
#include <string>
#include <system_error>

#include "core/atomic_file.h"

namespace vantorelle::core {

SettingsStore SettingsFile::Load() {
  damagedLines_ = 0;
  unreadable_ = false;
  std::error_code ec;
  if (!std::filesystem::exists(path_, ec)) return {};
  // Read with the C library: a stream would throw on a folder or a read error.
  std::FILE* file =
      std::filesystem::is_directory(path_, ec) ? nullptr : std::fopen(path_.c_str(), "rb");
  std::string text;
  bool readOk = file != nullptr;
  if (file != nullptr) {
    char chunk[4096];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
    // fread returns 0 at the end and on an error alike; ferror tells them apart, and must be asked
    // before fclose.
    readOk = std::ferror(file) == 0;
    std::fclose(file);
  }
  if (!readOk) {
    unreadable_ = true;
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
    // Cleared once the copy exists, so a later save doesn't overwrite the backup with the
    // rewritten file.
    damagedLines_ = 0;
  }
  std::filesystem::create_directories(path_.parent_path(), ec);
  return WriteFileAtomically(path_, store.Serialize()) == WriteResult::Ok;
}

}  // namespace vantorelle::core
