#pragma once

#include <chrono>
#include <thread>

#include "core/clock.h"

namespace vantorelle::platform {

// The real high-resolution counter: std::chrono::steady_clock in nanoseconds.
class SteadyClock : public core::Clock {
 public:
  // The part of a pause that is spun rather than slept: a sleep may end late by the scheduler's
  // wake-up time, never early, so the last stretch is watched on the counter.
  static constexpr std::int64_t SpinNs = 1'000'000;

  std::int64_t frequency() const override { return 1'000'000'000; }
  std::int64_t now() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  // Sleeps to an absolute deadline for all but the last millisecond, then spins: a 16.8 ms pause
  // costs a millisecond of processor time, and no pause ends early.
  void spinUntil(std::int64_t target) override {
    if (target - now() > SpinNs) {
      std::this_thread::sleep_until(
          std::chrono::steady_clock::time_point(std::chrono::nanoseconds(target - SpinNs)));
    }
    while (now() < target) {
    }
  }
  void sleepMilliseconds(std::int32_t ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

}  // namespace vantorelle::platform
