/*
 * Converts ticks to counter counts, dropping the fraction, and waits: 1000 ticks at 1 GHz are
 * about 838100 counts.
 */
#include "core/clock.h"

namespace vantorelle::core {

void WaitTicks(Clock& clock, std::uint32_t n) {
  const std::int64_t start = clock.now();
  const auto counts = static_cast<std::int64_t>(
      static_cast<double>(n) * static_cast<double>(clock.frequency()) * TickSeconds);
  clock.spinUntil(start + counts);
}

}  // namespace vantorelle::core
