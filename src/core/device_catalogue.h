#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vantorelle::core {

using DeviceTag = std::int32_t;

struct DeviceRow {
  DeviceTag tag;
  std::uint32_t bufferSize;
  std::string_view deviceCommand;
  std::string_view sizeCommand;
  // The 20-pin chips offer no lock bit 3: rbLock123 is disabled for them.
  bool offersLock123;
};

// The selectable chips, keyed by tag.
std::span<const DeviceRow> DeviceCatalogue();
std::optional<DeviceRow> FindDevice(DeviceTag tag);

// The first two bytes of a chip's signature, as the Electronic ID exchange reads them.
struct SignatureCodes {
  std::uint8_t manufacturer = 0;
  std::uint8_t device = 0;
  friend bool operator==(const SignatureCodes&, const SignatureCodes&) = default;
};

// One entry of the device pop-up menu.
struct DeviceMenuEntry {
  std::string_view objectName;
  std::string_view caption;
  DeviceTag tag;  // 0 for the separator
  bool enabled;
  bool separator;
  // The signature a chip of this entry answers with (the AT89C1051 and AT89C1051U share their
  // tag, not their device code); none for the separator and the AVR entries.
  SignatureCodes signature = {};
};

// The "Vantorelle" sub-menu in menu order (separator included) and the disabled "AVR" one.
std::span<const DeviceMenuEntry> VantorelleMenu();
std::span<const DeviceMenuEntry> AvrMenu();

// The caption of the first catalogue entry with this tag, or empty: the name a stored tag
// gets at start-up.
std::string_view FirstCaptionForTag(DeviceTag tag);

// A catalogue entry by caption, compared without case (for the command line).
std::optional<DeviceMenuEntry> FindMenuEntry(std::string_view caption);
// The catalogue entry whose chips answer with these codes.
std::optional<DeviceMenuEntry> FindMenuEntryBySignature(SignatureCodes codes);

}  // namespace vantorelle::core
