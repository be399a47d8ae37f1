#pragma once
// The poller's wake-up notifier: one stored permit. A notification given while nobody
// waits is kept (several count as one) and ends the next wait at once; one given during
// a wait ends it at once.
//
// Built from an atomic flag and a cancellable timer. The waiting side runs on an executor
// that runs one handler at a time (the runtime's loop: one thread, so no strand and none
// of its extra hops), and the cancel is posted to that executor, so "check the flag, arm
// the timer" and "cancel the armed timer" never interleave: no permit can slip between
// them.
#include <atomic>
#include <chrono>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

class WakeNotifier {
 public:
  // `executor` must run one handler at a time (an io_context run by one thread, or a
  // strand).
  explicit WakeNotifier(asio::any_io_executor executor);
  WakeNotifier(const WakeNotifier&) = delete;
  WakeNotifier& operator=(const WakeNotifier&) = delete;

  // Safe from any thread.
  void notify();
  // Ends when `length` has passed or a permit is there, whichever comes first, and
  // consumes the permit. Must run on executor().
  asio::awaitable<void> wait(std::chrono::steady_clock::duration length);
  // The executor the waiting side runs on.
  const asio::any_io_executor& executor() const { return executor_; }

 private:
  asio::any_io_executor executor_;
  std::atomic<bool> permit_{false};
  // Touched on the executor only.
  asio::steady_timer* armed_ = nullptr;
};
