#pragma once
// The tests' clock. Wall time stays where the test puts it (the real time at the start
// unless told otherwise). The monotonic clock is the real one until `step` is set; from
// then on each reading moves it on by exactly one step, so a check's measured time is one
// step.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>

#include "common/clock.hpp"

struct FakeClock final : Clock {
  explicit FakeClock(std::int64_t start = std::time(nullptr)) : now(start) {}

  std::int64_t unix_seconds() const override { return now.load(); }
  std::chrono::steady_clock::time_point steady_now() const override {
    if (!step) return std::chrono::steady_clock::now();
    return std::chrono::steady_clock::time_point{} + *step * readings.fetch_add(1);
  }

  std::atomic<std::int64_t> now;
  // Set before the clock is read from other threads.
  std::optional<std::chrono::steady_clock::duration> step;
  mutable std::atomic<std::int64_t> readings{0};
};
