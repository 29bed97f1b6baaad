/*
 * Carries the programmer's settings from a store into the running program and back. FormCreate
 * sets start values, then LoadSettings lays the stored ones over them in an order that matters:
 * family and tag first, then the device they select, then its name and lock mode. SaveSettings
 * writes the full set under fixed names; Shutdown calls it directly, while SaveChangedSettings
 * runs it on an empty store to find what differs from the start.
 */
#include "settings/lifecycle.h"

#include "core/device_catalogue.h"

namespace vantorelle::settings {

using core::Programmer;
namespace {

// Runs one read of the load: applies the value when it exists, stops the load on a wrong type.
template <typename Read, typename Fn>
bool Apply(const Read& read, std::optional<std::string>& error, Fn apply) {
  if (!read.ok()) {
    error = read.error;
    return false;
  }
  apply(read.value);
  return true;
}

}  // namespace

// Returns the error text of the first value that cannot be read as its type, or nothing on
// success. Values applied before that point stay applied: a bad "FILES" leaves the port and
// checksum already loaded. A null store skips the reading but still prepares the buffer.
std::optional<std::string> LoadSettings(Programmer& p, const SettingsStore* store) {
  if (store != nullptr) {
    const SettingsStore& s = *store;
    std::optional<std::string> error;
    // A missing value counts as success and leaves the present setting alone, so the && chains
    // below go on past it.
    auto number = [&](const char* name, auto apply) {
      return !s.ValueExists(name) || Apply(s.ReadInteger(name), error, apply);
    };
    auto text = [&](const char* name, auto apply) {
      return !s.ValueExists(name) || Apply(s.ReadString(name), error, apply);
    };
    const bool ok =
        number("PORT",
               [&](std::int32_t v) {
                 // An index that names no entry leaves the list without a selection.
                 p.SetPortIndex(v >= 0 && v <= 4 ? v : -1);
               }) &&
        number("CHECKSUM",
               [&](std::int32_t v) {
                 // The list shows no selection for a number outside 0 to 2, while the state keeps
                 // it as stored: 7 gives index -1 and kind 7.
                 p.model.cbCheckTypeIndex = v >= 0 && v <= 2 ? v : -1;
                 p.state.checksumKind = v;
               }) &&
        text("FILES",
             [&](const std::string& v) {
               p.model.openFolder = v;
               p.model.saveFolder = v;
             }) &&
        number("Epr_eep",
               [&](std::int32_t v) { p.state.familyCode = static_cast<std::uint32_t>(v); }) &&
        number("Epr_DeviceID", [&](std::int32_t v) { p.state.deviceTag = v; }) &&
        number("frmEprom_width", [&](std::int32_t v) { p.model.windowWidth = v; }) &&
        number("frmEprom_height", [&](std::int32_t v) { p.model.windowHeight = v; });
    if (!ok) return error;
    // Needs both the family and the tag from the reads above. It comes before "DEVICE", so a
    // stored name replaces the caption passed here.
    if (p.state.familyCode == core::FamilyMcs51) {
      p.SelectDevice(p.state.deviceTag, core::FirstCaptionForTag(p.state.deviceTag));
    }
    const bool rest = text("DEVICE", [&](const std::string& v) { p.state.deviceName = v; }) &&
                      number("Epr_tarvin", [&](std::int32_t v) { p.state.eprTarvin = v; }) &&
                      number("mcs51_ModeLock", [&](std::int32_t v) {
                        // Only a mode the chip offers: 0 to 3, and 3 only where its radio
                        // button is enabled; any other stored number means none.
                        const bool offered =
                            v >= 0 && v <= 3 && (v != 3 || p.model.rbLock123Enabled);
                        p.SetLockMode(offered ? v : 0);
                      });
    if (!rest) return error;
  }
  p.SetBufferSize(p.state.bufferSize);
  p.winstat();
  p.ClearBuffer(0xFF);
  return std::nullopt;
}

void SaveSettings(const Programmer& p, SettingsStore& s) {
  s.WriteInteger("PORT", p.model.cbPortIndex);
  s.WriteInteger("CHECKSUM", p.model.cbCheckTypeIndex);
  s.WriteString("DEVICE", p.state.deviceName);
  s.WriteString("FILES", p.model.openFolder);
  // LoadSettings casts back the other way, so codes above the signed range survive: 0xFFFFFFFF is
  // stored as -1 and returns as 0xFFFFFFFF.
  s.WriteInteger("Epr_eep", static_cast<std::int32_t>(p.state.familyCode));
  s.WriteInteger("Epr_DeviceID", p.state.deviceTag);
  s.WriteInteger("Epr_Skip0xFF", p.state.eprSkip0xFF);
  s.WriteInteger("Epr_fastPro", p.state.eprFastPro);
  s.WriteInteger("Epr_tarvin", p.state.eprTarvin);
  s.WriteInteger("Epr_sequ", p.state.eprSequ);
  s.WriteInteger("mcs51_ModeLock", p.state.lockMode);
  s.WriteInteger("frmEprom_width", p.model.windowWidth);
  // Read back as "frmEprom_height": names are compared without case, so it is one value.
  s.WriteInteger("frmEprom_Height", p.model.windowHeight);
}

// Writes just the values that differ from atStart, so a change another program made to the store
// in the meantime survives. If PORT was 1 at the start and still is, a 2 now in the store stays.
void SaveChangedSettings(const Programmer& p, const SettingsStore& atStart, SettingsStore& store) {
  SettingsStore now;
  SaveSettings(p, now);
  for (const SettingsStore::Value& v : now.values()) {
    if (v.type == SettingsStore::Type::Number) {
      const auto before = atStart.ReadInteger(v.name);
      // A value that atStart cannot give as a number is written even if the user never touched it;
      // the text branch follows the same rule.
      if (before.ok() && before.value == static_cast<std::int32_t>(v.number)) continue;
      store.WriteInteger(v.name, static_cast<std::int32_t>(v.number));
    } else {
      const auto before = atStart.ReadString(v.name);
      if (before.ok() && before.value == v.text) continue;
      store.WriteString(v.name, v.text);
    }
  }
}

// The defaults must be set before the load, since values missing from the store keep them: without
// a stored size the window is 590 by 480. On an error the function returns before the final clear
// and status update.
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

// Writes every setting, changed or not, so unlike SaveChangedSettings it replaces what others
// stored under these names since the load.
void Shutdown(Programmer& p, SettingsStore& store) {
  p.AdapterReset();
  SaveSettings(p, store);
}

}  // namespace vantorelle::settings
