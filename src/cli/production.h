#pragma once

#include "cli/commands.h"
#include "cli/options.h"

namespace vantorelle::cli {

// Runs a chip command on every board of the options at once, again for each next chip with
// --repeat, with a summary for several boards and a CSV row per chip and board for --log.
// Returns the exit status: 0 only when every board succeeded with every chip.
int RunOnBoards(const Options& o, const Command& command);

}  // namespace vantorelle::cli
