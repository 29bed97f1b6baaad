#pragma once

#include <string>

#include "settings/settings_store.h"

namespace vantorelle::settings {

// Where the window keeps its settings between runs: a REGEDIT4 file on Linux, the registry key
// on Windows. Each load and save opens and closes the place.
class SettingsPlace {
 public:
  virtual ~SettingsPlace() = default;
  // The stored values; an empty store when nothing is stored or nothing could be read.
  virtual SettingsStore Load() = 0;
  // Writes every value of the store. False when that failed.
  virtual bool Save(const SettingsStore& store) = 0;
  // One line for standard error when the last load fell back to defaults; empty otherwise.
  virtual const std::string& warning() const = 0;
};

}  // namespace vantorelle::settings
