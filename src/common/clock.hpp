#pragma once
#include <chrono>
#include <cstdint>

// The clocks the core reads, injectable so tests control time.
struct Clock {
  virtual ~Clock() = default;
  // Wall-clock time in whole Unix seconds.
  virtual std::int64_t unix_seconds() const = 0;
  // A monotonic clock for elapsed times.
  virtual std::chrono::steady_clock::time_point steady_now() const = 0;
};

struct SystemClock final : Clock {
  std::int64_t unix_seconds() const override {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  std::chrono::steady_clock::time_point steady_now() const override { return std::chrono::steady_clock::now(); }
};

const Clock& system_clock();
