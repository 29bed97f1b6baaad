#pragma once

#include <chrono>
#include <thread>

#include "core/clock.h"

namespace vantorelle::platform {

// The real high-resolution counter: std::chrono::steady_clock in nanoseconds.
class SteadyClock : public core::Clock {
 public:
  std::int64_t frequency() const override { return 1'000'000'000; }
  std::int64_t now() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void spinUntil(std::int64_t target) override {
    while (now() < target) {
    }
  }
  void sleepMilliseconds(std::int32_t ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

}  // namespace vantorelle::platform
