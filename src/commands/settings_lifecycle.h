#pragma once

#include <optional>
#include <string>

#include "core/programmer.h"
#include "settings/settings_store.h"
#include "settings/stored_values.h"

namespace vantorelle::commands {

// Applies the stored settings to the programmer in their order: the port, the checksum kind,
// the family and the chip (chosen between the two groups), the chip's name, the lock mode.
// Returns the error text of a value of the wrong type; the load then stops at that value and
// nothing after it is applied. A null store (the key could not be opened) applies nothing but
// still ends with the refresh steps. What was read is left in *read when given: the window
// takes its own values (list entries, folder, size) from it.
std::optional<std::string> LoadSettings(core::Programmer& programmer,
                                        const settings::SettingsStore* store,
                                        settings::ValuesRead* read = nullptr);

}  // namespace vantorelle::commands
