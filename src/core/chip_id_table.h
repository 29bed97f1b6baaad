#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vantorelle::core {

// Names are stored, and shown, with one leading blank.
struct MemoryChipRow {
  std::uint8_t manufacturer;
  std::uint8_t device;
  const char* name;
  int bootBlockKind;  // 0 none, 1 bottom, 2 top, 3 both
};

struct ManufacturerRow {
  std::uint8_t manufacturer;
  const char* name;
};

struct ControllerRow {
  std::uint8_t manufacturer;
  std::uint8_t device;
  const char* name;
  std::uint8_t thirdByte = 0;  // 0: any third byte
};

std::span<const MemoryChipRow> MemoryChipLayer();
const MemoryChipRow* FindMemoryChip(std::uint8_t manufacturer, std::uint8_t device);
// The controller layer's manufacturer name, or " [----]".
std::string_view ManufacturerName(std::uint8_t manufacturer);
// The controller layer's device name, or null when it has no row.
const char* ControllerName(std::uint8_t manufacturer, std::uint8_t device, std::uint8_t third);

}  // namespace vantorelle::core
