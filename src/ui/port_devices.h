#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/serial_ports.h"

namespace vantorelle::ui {

// What the status line says at start when the chosen Com Port entry opens a device that does
// not exist and the system has exactly one USB serial adapter: where it is and what to do.
// Nothing otherwise.
std::optional<std::string> AdapterHint(int portNumber, const std::string& path, bool exists,
                                       const std::vector<platform::SerialPortInfo>& ports);

// A port as the Configs tab lists it: its path, then what the system calls it.
std::string PortEntryText(const platform::SerialPortInfo& port);

}  // namespace vantorelle::ui
