#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vantorelle::ui {

// One entry of the Device menu's "Vantorelle" group: the control's name and the chip it chooses
// (the chip catalogue's caption), or a separator, which chooses nothing.
struct DeviceMenuEntry {
  std::string_view objectName;
  std::string_view chip;  // empty for the separator
};

// One entry of the disabled "AVR" group: a name and a tag, and nothing to choose.
struct AvrMenuEntry {
  std::string_view objectName;
  std::string_view caption;
  std::int32_t tag;
};

// The "Vantorelle" group in menu order, its one separator between the 40-pin and the 20-pin
// chips, and the "AVR" group.
std::span<const DeviceMenuEntry> VantorelleMenu();
std::span<const AvrMenuEntry> AvrMenu();

}  // namespace vantorelle::ui
