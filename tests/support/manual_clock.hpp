#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>

#include "common/clock.hpp"

// A clock the test sets and moves by hand.
struct ManualClock final : Clock {
  explicit ManualClock(std::int64_t start = 1'700'000'000) : now(start) {}
  std::int64_t unix_seconds() const override { return now.load(); }
  std::chrono::steady_clock::time_point steady_now() const override {
    return std::chrono::steady_clock::time_point(std::chrono::seconds(now.load()));
  }
  void advance(std::int64_t seconds) { now += seconds; }

  std::atomic<std::int64_t> now;
};
