/*
 * Moves the program's settings between plain structs and a SettingsStore. WriteValues stores a
 * full set; ReadValues fetches values at start-up through an OrderedReader, whose methods return
 * false to stop a chain of && calls at the first wrong type. WriteChangedValues compares two
 * stores and copies into a third only what differs.
 */
#include "settings/stored_values.h"

namespace vantorelle::settings {

void WriteValues(const StoredValues& v, SettingsStore& s) {
  s.WriteInteger("PORT", v.port);
  s.WriteInteger("CHECKSUM", v.checksum);
  s.WriteString("DEVICE", v.device);
  s.WriteString("FILES", v.files);
  s.WriteInteger("Epr_eep", v.family);
  s.WriteInteger("Epr_DeviceID", v.deviceTag);
  s.WriteInteger("Epr_Skip0xFF", v.skip0xFF);
  s.WriteInteger("Epr_fastPro", v.fastProgram);
  s.WriteInteger("Epr_tarvin", v.tarvin);
  s.WriteInteger("Epr_sequ", v.sequence);
  s.WriteInteger("mcs51_ModeLock", v.lockMode);
  s.WriteInteger("frmEprom_width", v.windowWidth);
  // Read back as "frmEprom_height": names are compared without case, so it is one value.
  s.WriteInteger("frmEprom_Height", v.windowHeight);
}

namespace {

// Reads the values of one start-up in order, stopping at the first of the wrong type.
class OrderedReader {
 public:
  OrderedReader(const SettingsStore& store, std::optional<std::string>& error)
      : store_(store), error_(error) {}

  bool Number(const char* name, std::optional<std::int32_t>& into) {
    return Take(store_.ReadInteger(name), name, into);
  }
  bool Text(const char* name, std::optional<std::string>& into) {
    return Take(store_.ReadString(name), name, into);
  }

 private:
  template <typename T>
  bool Take(const SettingsStore::Read<T>& read, const char* name, std::optional<T>& into) {
    // Absence is tested first because the store reports a missing name with the same error as a
    // wrong type. A missing value leaves into as it was and lets the reading go on.
    if (!store_.ValueExists(name)) return true;
    if (!read.ok()) {
      error_ = read.error;
      return false;
    }
    into = read.value;
    return true;
  }

  const SettingsStore& store_;
  std::optional<std::string>& error_;
};

}  // namespace

ValuesRead ReadValues(const SettingsStore& store) {
  ValuesRead r;
  OrderedReader read(store, r.error);
  // The && chain fixes the order: if FILES holds a number, port and checksum are filled when
  // stored, family and the fields after it stay empty, and DEVICE is not asked for.
  const bool first = read.Number("PORT", r.port) && read.Number("CHECKSUM", r.checksum) &&
                     read.Text("FILES", r.files) && read.Number("Epr_eep", r.family) &&
                     read.Number("Epr_DeviceID", r.deviceTag) &&
                     read.Number("frmEprom_width", r.windowWidth) &&
                     read.Number("frmEprom_height", r.windowHeight);
  if (!first) {
    r.stoppedBeforeDevice = true;
    return r;
  }
  // A value of the wrong type here stops the reading as well: the error says so.
  [[maybe_unused]] const bool second = read.Text("DEVICE", r.device) &&
                                       read.Number("Epr_tarvin", r.tarvin) &&
                                       read.Number("mcs51_ModeLock", r.lockMode);
  return r;
}

void WriteChangedValues(const SettingsStore& now, const SettingsStore& atStart,
                        SettingsStore& store) {
  for (const SettingsStore::Value& v : now.values()) {
    if (v.type == SettingsStore::Type::Number) {
      const auto before = atStart.ReadInteger(v.name);
      // A number that atStart lacks, or holds as another type, gives a read that is not ok and so
      // is written. With a width of 800 in both stores nothing is written, and store keeps
      // whatever it has under that name.
      if (before.ok() && before.value == static_cast<std::int32_t>(v.number)) continue;
      store.WriteInteger(v.name, static_cast<std::int32_t>(v.number));
    } else {
      const auto before = atStart.ReadString(v.name);
      if (before.ok() && before.value == v.text) continue;
      store.WriteString(v.name, v.text);
    }
  }
}

}  // namespace vantorelle::settings
