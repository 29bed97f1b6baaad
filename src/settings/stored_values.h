#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "settings/settings_store.h"

namespace vantorelle::settings {

// The thirteen values the program keeps between runs, under their stored names.
struct StoredValues {
  std::int32_t port = 0;          // "PORT": the port list's entry
  std::int32_t checksum = 0;      // "CHECKSUM": the checksum list's entry
  std::string device;             // "DEVICE"
  std::string files;              // "FILES": the folder the file dialogs open in
  std::int32_t family = 0;        // "Epr_eep"
  std::int32_t deviceTag = 0;     // "Epr_DeviceID"
  std::int32_t skip0xFF = 0;      // "Epr_Skip0xFF"
  std::int32_t fastProgram = 0;   // "Epr_fastPro"
  std::int32_t tarvin = 0;        // "Epr_tarvin"
  std::int32_t sequence = 0;      // "Epr_sequ"
  std::int32_t lockMode = 0;      // "mcs51_ModeLock"
  std::int32_t windowWidth = 0;   // "frmEprom_width"
  std::int32_t windowHeight = 0;  // "frmEprom_Height"
};

// Writes the thirteen values in their order.
void WriteValues(const StoredValues& values, SettingsStore& store);

// What a start-up reads, in its order, in two groups: the device is chosen between them. A value
// that is not stored stays empty; reading stops at the first value of the wrong type, and every
// value after it stays empty too.
struct ValuesRead {
  // Before the device is chosen.
  std::optional<std::int32_t> port, checksum;
  std::optional<std::string> files;
  std::optional<std::int32_t> family, deviceTag, windowWidth, windowHeight;
  // After it.
  std::optional<std::string> device;
  std::optional<std::int32_t> tarvin, lockMode;

  // The value of the wrong type that stopped the reading: "Invalid data type for '%s'".
  std::optional<std::string> error;
  // True when that value came before the device is chosen: the device is then not chosen.
  bool stoppedBeforeDevice = false;
};
ValuesRead ReadValues(const SettingsStore& store);

// Writes into store only the values of now that differ from atStart: after a start-up that a
// value of the wrong type stopped, the values never loaded hold defaults, and saving them would
// overwrite what the user had stored.
void WriteChangedValues(const SettingsStore& now, const SettingsStore& atStart,
                        SettingsStore& store);

}  // namespace vantorelle::settings
