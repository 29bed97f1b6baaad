#include "ui/window_settings.h"

#include "commands/settings_lifecycle.h"
#include "settings/stored_values.h"

namespace vantorelle::ui {

namespace {

// The window's own values among those read; what the reading did not reach stays empty.
void ApplyWindowValues(WindowModel& m, const settings::ValuesRead& r) {
  // An index that names no entry leaves the list without a selection.
  if (r.port) m.cbPortIndex = *r.port >= 0 && *r.port <= 4 ? *r.port : -1;
  if (r.checksum) m.cbCheckTypeIndex = *r.checksum >= 0 && *r.checksum <= 2 ? *r.checksum : -1;
  if (r.files) {
    m.openFolder = *r.files;
    m.saveFolder = *r.files;
  }
  if (r.windowWidth) m.windowWidth = *r.windowWidth;
  if (r.windowHeight) m.windowHeight = *r.windowHeight;
}

}  // namespace

std::optional<std::string> FormCreate(core::Programmer& p, WindowPresenter& window,
                                      const settings::SettingsStore* store) {
  // Selecting the first list entries from the program runs no change handler; portNumber
  // already holds its start value 1.
  auto& m = window.model;
  m.cbPortIndex = 0;
  m.cbCheckTypeIndex = 0;
  m.windowWidth = 590;
  m.windowHeight = 480;
  m.activePage = 0;
  p.AdapterReset();
  p.SetBufferSize(0);
  settings::ValuesRead read;
  const auto error = commands::LoadSettings(p, store, &read);
  ApplyWindowValues(m, read);
  if (error) return error;
  p.ClearBuffer(0xFF);
  p.winstat();
  return std::nullopt;
}

void SaveSettings(const core::Programmer& p, const WindowModel& window,
                  settings::SettingsStore& s) {
  settings::StoredValues v;
  v.port = window.cbPortIndex;
  v.checksum = window.cbCheckTypeIndex;
  v.device = p.state.deviceName;
  v.files = window.openFolder;
  v.family = static_cast<std::int32_t>(p.state.familyCode);
  v.deviceTag = p.state.deviceTag;
  v.skip0xFF = p.state.eprSkip0xFF;
  v.fastProgram = p.state.eprFastPro;
  v.tarvin = p.state.eprTarvin;
  v.sequence = p.state.eprSequ;
  v.lockMode = p.state.lockMode;
  v.windowWidth = window.windowWidth;
  v.windowHeight = window.windowHeight;
  settings::WriteValues(v, s);
}

void SaveChangedSettings(const core::Programmer& p, const WindowModel& window,
                         const settings::SettingsStore& atStart, settings::SettingsStore& store) {
  settings::SettingsStore now;
  SaveSettings(p, window, now);
  settings::WriteChangedValues(now, atStart, store);
}

void Shutdown(core::Programmer& p, const WindowModel& window, settings::SettingsStore& store) {
  p.AdapterReset();
  SaveSettings(p, window, store);
}

}  // namespace vantorelle::ui
