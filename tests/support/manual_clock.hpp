#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>

#include "common/clock.hpp"

// A wall clock the test sets; the monotonic clock is the real one.
struct ManualClock final : Clock {
  std::atomic<std::int64_t> now{1'700'000'000};
  std::int64_t unix_seconds() const override { return now.load(); }
  std::chrono::steady_clock::time_point steady_now() const override { return std::chrono::steady_clock::now(); }
};
