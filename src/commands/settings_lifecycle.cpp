#include "commands/settings_lifecycle.h"

#include "core/device_catalogue.h"

namespace vantorelle::commands {

namespace {

// Applies what was read before the device is chosen.
void ApplyFirstGroup(core::Programmer& p, const settings::ValuesRead& r) {
  if (r.port) p.ChoosePort(*r.port);
  if (r.checksum) p.state.checksumKind = *r.checksum;
  if (r.family) p.state.familyCode = static_cast<std::uint32_t>(*r.family);
  if (r.deviceTag) p.state.deviceTag = *r.deviceTag;
}

// Applies what was read after it.
void ApplySecondGroup(core::Programmer& p, const settings::ValuesRead& r) {
  if (r.device) p.state.deviceName = *r.device;
  if (r.tarvin) p.state.eprTarvin = *r.tarvin;
  if (r.lockMode) {
    // Only a mode the chip offers: 0 to 3, and 3 only where the chip has it; any other stored
    // number means none.
    const std::int32_t v = *r.lockMode;
    const bool offered = v >= 0 && v <= 3 && (v != 3 || p.state.lockMode3Offered);
    p.SetLockMode(offered ? v : 0);
  }
}

}  // namespace

std::optional<std::string> LoadSettings(core::Programmer& p, const settings::SettingsStore* store,
                                        settings::ValuesRead* readOut) {
  if (store != nullptr) {
    const settings::ValuesRead read = settings::ReadValues(*store);
    if (readOut != nullptr) *readOut = read;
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

}  // namespace vantorelle::commands
