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

// One entry of the device pop-up menu.
struct DeviceMenuEntry {
  std::string_view objectName;
  std::string_view caption;
  DeviceTag tag;  // 0 for the separator
  bool enabled;
  bool separator;
};

// The "Vantorelle" sub-menu in menu order (separator included) and the disabled "AVR" one.
std::span<const DeviceMenuEntry> VantorelleMenu();
std::span<const DeviceMenuEntry> AvrMenu();

// The caption of the first catalogue entry with this tag, or empty: the name a stored tag
// gets at start-up.
std::string_view FirstCaptionForTag(DeviceTag tag);

// An enabled catalogue entry by caption, compared without case (for the command line).
std::optional<DeviceMenuEntry> FindMenuEntry(std::string_view caption);

}  // namespace vantorelle::core
