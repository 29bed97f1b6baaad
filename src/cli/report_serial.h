#pragma once

#include "cli/options.h"

namespace vantorelle::cli {

// report --serial N [LOG...] [--db]: everything the logs know of the chip with that number, as
// JSON: each row that names it, its job (name, version, image, signers), the checks the chip
// passed, and where the row stands in its station's chain. Exit status 1 when no row names the
// number, or two good rows do.
int ReportSerial(const Options& o);

}  // namespace vantorelle::cli
