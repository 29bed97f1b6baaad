#pragma once

#include <atomic>

namespace vantorelle::cli {

// The signal that asked the program to stop (SIGINT, SIGTERM, SIGHUP), or 0. Written by the
// signal handler (or the console's control handler thread on Windows), read by every board.
extern std::atomic<int> gStopSignal;

// The handler the platform installs for those signals.
void OnStopSignal(int signal);

inline bool StopRequested() {
  return gStopSignal.load(std::memory_order_relaxed) != 0;
}

}  // namespace vantorelle::cli
