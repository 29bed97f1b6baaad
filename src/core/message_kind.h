#pragma once

#include <cstdint>

namespace vantorelle::core {

// How the status line shows a message: in blue and silent (what an operation is doing), in red
// with the warning sound (a failure or a refusal), or in black with the default beep (an
// operation done).
enum class MessageKind : std::int32_t { Info = 0, Warning = 1, Done = 2 };

}  // namespace vantorelle::core
