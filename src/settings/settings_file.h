#pragma once

#include <filesystem>
#include <string>

#include "files/atomic_file.h"
#include "settings/settings_place.h"
#include "settings/settings_store.h"

namespace vantorelle::settings {

// The settings store kept as a REGEDIT4 text file, opened and closed within one load or save.
class SettingsFile : public SettingsPlace {
 public:
  // A settings file larger than this is taken as damaged.
  static constexpr std::size_t MaxSize = 1 << 20;

  explicit SettingsFile(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& path() const { return path_; }

  // Reads the file. A missing file gives an empty store; so does one that is not a regular file
  // (it is not opened, and saving is blocked) or one larger than MaxSize (taken as damaged). Lines
  // that cannot be parsed are skipped and the file is copied to "<name>.damaged" before the next
  // save replaces it, so nothing that was in it is lost. A file that exists but cannot be read
  // gives an empty store and blocks saving, so the unread values are never overwritten.
  SettingsStore Load() override;

  // Writes the store atomically: a temporary file in the same folder, flushed, then renamed
  // over the old one. False when anything of that failed; the old file then stays intact.
  bool Save(const SettingsStore& store) override;

  // How a save is made to survive a crash of the machine (the platform's sync).
  void setDurability(files::Durability durability) { durability_ = durability; }

  std::size_t damagedLines() const { return damagedLines_; }
  bool unreadable() const { return unreadable_; }
  // One line for standard error when the last load fell back to defaults; empty otherwise.
  const std::string& warning() const override { return warning_; }

 private:
  std::filesystem::path path_;
  files::Durability durability_;
  std::size_t damagedLines_ = 0;
  bool unreadable_ = false;
  std::string warning_;
};

}  // namespace vantorelle::settings
