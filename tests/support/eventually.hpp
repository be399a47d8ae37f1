#pragma once
// Waiting in a test for something another thread or process does. The wait ends when the
// condition holds; the bound only stops a test that would otherwise hang, so it is far
// longer than any healthy run takes, however busy the machine.
#include <chrono>
#include <thread>

inline constexpr std::chrono::seconds hang_bound{60};

// Polls `condition` until it holds (true) or the bound has passed (false).
template <class Condition>
bool eventually(Condition condition, std::chrono::steady_clock::duration bound = hang_bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}
