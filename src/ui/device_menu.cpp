/*
 * Holds two fixed menu tables and hands them out as read-only views, in the order written here.
 */
#include "ui/device_menu.h"

#include <array>

namespace vantorelle::ui {
namespace {

// The size must change together with the list: an entry too many does not compile, while one too
// few leaves a value-initialised entry at the end.
constexpr std::array<DeviceMenuEntry, 10> kVantorelleMenu{{
    {"AT89C512", "AT89C51"},
    {"AT89C522", "AT89C52"},
    {"AT89S82521", "AT89S8252"},
    {"AT89S532", "AT89S53"},
    {"AT89C55WD1", "AT89C55WD"},
    {"N33", ""},
    {"AT89C10513", "AT89C1051"},
    {"AT89C1051U1", "AT89C1051U"},
    {"AT89C20512", "AT89C2051"},
    {"AT89C40512", "AT89C4051"},
}};

// Three blanks between type and package. The group is disabled and its entries do nothing.
constexpr std::array<AvrMenuEntry, 8> kAvrMenu{{
    {"AT90S12002", "AT90S1200   DIP20", 101},
    {"AT90S23132", "AT90S2313   DIP20", 102},
    {"AT90S23331", "AT90S2333   DIP28", 103},
    {"AT90S4433DIP281", "AT90S4433   DIP28", 104},
    {"AT90S4414DIP401", "AT90S4414   DIP40", 105},
    {"AT90S8515DIP401", "AT90S8515   DIP40", 106},
    {"AT90S4434DIP401", "AT90S4434   DIP40", 107},
    {"AT90S8535DIP401", "AT90S8535   DIP40", 108},
}};

}  // namespace

std::span<const DeviceMenuEntry> VantorelleMenu() {
  // The array has static storage, so the span stays valid for the whole run.
  return kVantorelleMenu;
}
std::span<const AvrMenuEntry> AvrMenu() {
  return kAvrMenu;
}

}  // namespace vantorelle::ui
