#include "commands/settings_lifecycle.h"

#include "core/device_catalogue.h"
#include "settings/stored_values.h"

namespace vantorelle::commands {

namespace {

// Applies what was read before the device is chosen.
void ApplyFirstGroup(Programmer& p, const settings::ValuesRead& r) {
  if (r.port) {
    // An index that names no entry leaves the list without a selection.
    p.SetPortIndex(*r.port >= 0 && *r.port <= 4 ? *r.port : -1);
  }
  if (r.checksum) {
    p.model.cbCheckTypeIndex = *r.checksum >= 0 && *r.checksum <= 2 ? *r.checksum : -1;
    p.state.checksumKind = *r.checksum;
  }
  if (r.files) {
    p.model.openFolder = *r.files;
    p.model.saveFolder = *r.files;
  }
  if (r.family) p.state.familyCode = static_cast<std::uint32_t>(*r.family);
  if (r.deviceTag) p.state.deviceTag = *r.deviceTag;
  if (r.windowWidth) p.model.windowWidth = *r.windowWidth;
  if (r.windowHeight) p.model.windowHeight = *r.windowHeight;
}

// Applies what was read after it.
void ApplySecondGroup(Programmer& p, const settings::ValuesRead& r) {
  if (r.device) p.state.deviceName = *r.device;
  if (r.tarvin) p.state.eprTarvin = *r.tarvin;
  if (r.lockMode) {
    // Only a mode the chip offers: 0 to 3, and 3 only where its radio button is enabled; any
    // other stored number means none.
    const std::int32_t v = *r.lockMode;
    const bool offered = v >= 0 && v <= 3 && (v != 3 || p.model.rbLock123Enabled);
    p.SetLockMode(offered ? v : 0);
  }
}

}  // namespace

std::optional<std::string> LoadSettings(Programmer& p, const SettingsStore* store) {
  if (store != nullptr) {
    const settings::ValuesRead read = settings::ReadValues(*store);
    ApplyFirstGroup(p, read);
    if (read.stoppedBeforeDevice) return read.error;
    if (p.state.familyCode == core::FamilyMcs51) {
      p.SelectDevice(p.state.deviceTag, core::FirstCaptionForTag(p.state.deviceTag));
    }
    ApplySecondGroup(p, read);
    if (read.error) return read.error;
  }
  p.SetBufferSize(p.state.bufferSize);
  p.winstat();
  p.ClearBuffer(0xFF);
  return std::nullopt;
}

void SaveSettings(const Programmer& p, SettingsStore& s) {
  settings::StoredValues v;
  v.port = p.model.cbPortIndex;
  v.checksum = p.model.cbCheckTypeIndex;
  v.device = p.state.deviceName;
  v.files = p.model.openFolder;
  v.family = static_cast<std::int32_t>(p.state.familyCode);
  v.deviceTag = p.state.deviceTag;
  v.skip0xFF = p.state.eprSkip0xFF;
  v.fastProgram = p.state.eprFastPro;
  v.tarvin = p.state.eprTarvin;
  v.sequence = p.state.eprSequ;
  v.lockMode = p.state.lockMode;
  v.windowWidth = p.model.windowWidth;
  v.windowHeight = p.model.windowHeight;
  settings::WriteValues(v, s);
}

void SaveChangedSettings(const Programmer& p, const SettingsStore& atStart, SettingsStore& store) {
  SettingsStore now;
  SaveSettings(p, now);
  settings::WriteChangedValues(now, atStart, store);
}

std::optional<std::string> FormCreate(Programmer& p, const SettingsStore* store) {
  // Selecting the first list entries from the program runs no change handler; portNumber
  // already holds its start value 1.
  p.model.cbPortIndex = 0;
  p.model.cbCheckTypeIndex = 0;
  p.model.windowWidth = 590;
  p.model.windowHeight = 480;
  p.model.activePage = 0;
  p.AdapterReset();
  p.SetBufferSize(0);
  if (auto error = LoadSettings(p, store)) return error;
  p.ClearBuffer(0xFF);
  p.winstat();
  return std::nullopt;
}

void Shutdown(Programmer& p, SettingsStore& store) {
  p.AdapterReset();
  SaveSettings(p, store);
}

}  // namespace vantorelle::commands
