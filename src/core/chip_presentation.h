#pragma once

#include <cstdint>
#include <string>

#include "core/outcome.h"

namespace vantorelle::core {

// Who a signature names.

// Who a signature names: the manufacturer's and the chip's names as the ID panel shows them
// (one leading blank; " [----]" for a manufacturer no row names, a blank for a chip), and the
// boot-block lines a memory chip has (0 none, 1 bottom, 2 top, 3 both).
struct ChipIdentity {
  std::string manufacturerName;
  std::string deviceName;
  int bootBlockKind = 0;
};
ChipIdentity IdentifyChip(const ChipSignature& signature);

}  // namespace vantorelle::core
