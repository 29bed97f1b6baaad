#pragma once

#include "cli/options.h"

namespace vantorelle::cli {

// report LOG...: the chips of production logs (the CSV of --log, either form), for a lot
// (--lot), a station (--station) or a time span (--since, --until, compared with the logged
// local times): good and failed, the yield, the failures by cause, the serial numbers the good
// chips carry as ranges. As text, CSV (--csv) or one JSON object (--json).
int RunReport(const Options& o);

}  // namespace vantorelle::cli
