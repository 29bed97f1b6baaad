#pragma once

#include <cstdint>

namespace vantorelle::core {

// The high-resolution counter and the sleep of the platform. The real clock waits on
// std::chrono::steady_clock; the test clock is virtual, so time-outs cost no wall time.
class Clock {
 public:
  virtual ~Clock() = default;
  // Counts per second of now().
  virtual std::int64_t frequency() const = 0;
  virtual std::int64_t now() = 0;
  // Returns once now() >= target, never before. The real clock sleeps through most of a long
  // pause and spins the rest: the protocol's short pauses are below a scheduler slice.
  virtual void spinUntil(std::int64_t target) = 0;
  virtual void sleepMilliseconds(std::int32_t ms) = 0;
};

// One tick is 8.381e-7 s, one period of a 1.19318 MHz clock.
inline constexpr double TickSeconds = 8.381e-7;

// Waits n ticks.
void WaitTicks(Clock& clock, std::uint32_t n);

// A clock that moves only when someone waits on it.
class VirtualClock : public Clock {
 public:
  static constexpr std::int64_t Frequency = 1'000'000'000;  // nanoseconds
  std::int64_t frequency() const override { return Frequency; }
  std::int64_t now() override { return now_; }
  void spinUntil(std::int64_t target) override {
    if (target > now_) now_ = target;
  }
  void sleepMilliseconds(std::int32_t ms) override { now_ += std::int64_t{ms} * 1'000'000; }
  void advance(std::int64_t ns) { now_ += ns; }
  void advanceTo(std::int64_t ns) {
    if (ns > now_) now_ = ns;
  }

 private:
  std::int64_t now_ = 0;
};

}  // namespace vantorelle::core
