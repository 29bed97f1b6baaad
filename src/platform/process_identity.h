#pragma once

#include <cstdint>
#include <string>

namespace vantorelle::platform {

// Who runs this program, as another station reads it when it finds a name held: the computer's
// name and the process's number.
std::string HostName();
std::uint64_t ProcessId();

}  // namespace vantorelle::platform
