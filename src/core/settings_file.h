#pragma once

#include <filesystem>
#include <string>

#include "core/settings_store.h"

namespace vantorelle::core {

// The settings store kept as a REGEDIT4 text file, opened and closed within one load or save.
class SettingsFile {
 public:
  explicit SettingsFile(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& path() const { return path_; }

  // Reads the file. A missing file gives an empty store. Lines that cannot be parsed are
  // skipped and the file is copied to "<name>.damaged" before the next save replaces it, so
  // nothing that was in it is lost. A file that exists but cannot be read gives an empty
  // store and blocks saving, so the unread values are never overwritten.
  SettingsStore Load();

  // Writes the store atomically: a temporary file in the same folder, flushed, then renamed
  // over the old one. False when anything of that failed; the old file then stays intact.
  bool Save(const SettingsStore& store);

  std::size_t damagedLines() const { return damagedLines_; }
  bool unreadable() const { return unreadable_; }

 private:
  std::filesystem::path path_;
  std::size_t damagedLines_ = 0;
  bool unreadable_ = false;
};

}  // namespace vantorelle::core
