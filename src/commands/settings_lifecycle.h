#pragma once

#include <optional>
#include <string>

#include "core/programmer.h"
#include "settings/settings_store.h"

namespace vantorelle::commands {

using core::Programmer;
using settings::SettingsStore;

// Applies the stored settings in their order. Returns the error text of a value of the wrong
// type; the load then stops at that value and nothing after it is applied. A null store (the
// key could not be opened) applies nothing but still ends with the refresh steps.
std::optional<std::string> LoadSettings(Programmer& programmer, const SettingsStore* store);

// Writes the thirteen values, in their order, from the state and the window model.
void SaveSettings(const Programmer& programmer, SettingsStore& store);

// After a start-up that a value of the wrong type stopped, the state holds defaults for what was
// never loaded: saving them would overwrite the user's stored values. This writes into the
// store only the values that differ from atStart (what SaveSettings gave right after the
// start-up), that is, what the user changed since.
void SaveChangedSettings(const Programmer& programmer, const SettingsStore& atStart,
                         SettingsStore& store);

// The creation handler's start-up sequence. Returns the settings error that stopped it, if any:
// the steps after the failing one do not run, the window opens all the same.
std::optional<std::string> FormCreate(Programmer& programmer, const SettingsStore* store);

// Exit and window close: the adapter reset, then the settings are stored.
void Shutdown(Programmer& programmer, SettingsStore& store);

}  // namespace vantorelle::commands
