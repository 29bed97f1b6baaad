/*
 * Stores each stop signal's number in one atomic, the latest replacing the one before.
 */
#include "cli/stop.h"

namespace vantorelle::cli {

static_assert(std::atomic<int>::is_always_lock_free, "the stop flag is set from a signal handler");

std::atomic<int> gStopSignal{0};

void OnStopSignal(int signal) {
  gStopSignal.store(signal, std::memory_order_relaxed);
}

}  // namespace vantorelle::cli
