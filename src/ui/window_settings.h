#pragma once

#include <optional>
#include <string>

#include "core/programmer.h"
#include "settings/settings_store.h"
#include "ui/window_presenter.h"

namespace vantorelle::ui {

// The window's start-up: its lists, size and page at their first entries, the adapter reset,
// then the stored settings (the programmer's and the window's own: list entries, the file
// dialogs' folder, the size), the buffer cleared and the refresh. Returns the settings error
// that stopped it, if any: the steps after the failing one do not run, the window opens all
// the same.
std::optional<std::string> FormCreate(core::Programmer& programmer, WindowPresenter& window,
                                      const settings::SettingsStore* store);

// Writes the thirteen values, in their order, from the programmer's state and the window's.
void SaveSettings(const core::Programmer& programmer, const WindowModel& window,
                  settings::SettingsStore& store);

// After a start-up that a value of the wrong type stopped, the state holds defaults for what was
// never loaded: saving them would overwrite the user's stored values. This writes into the
// store only the values that differ from atStart (what SaveSettings gave right after the
// start-up), that is, what the user changed since.
void SaveChangedSettings(const core::Programmer& programmer, const WindowModel& window,
                         const settings::SettingsStore& atStart, settings::SettingsStore& store);

// Exit and window close: the adapter reset, then the settings are stored.
void Shutdown(core::Programmer& programmer, const WindowModel& window,
              settings::SettingsStore& store);

}  // namespace vantorelle::ui
