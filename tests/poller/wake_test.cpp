#include "poller/wake.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "eventually.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs one wait on the notifier's executor and gives how long it lasted, or none when it
// hangs (had not ended after hang_bound).
std::optional<Clock::duration> timed_wait(asio::io_context& context, WakeNotifier& wake, Clock::duration length) {
  std::atomic<bool> ended = false;
  const auto start = Clock::now();
  Clock::duration took{};
  asio::co_spawn(
      wake.executor(),
      [&]() -> asio::awaitable<void> {
        co_await wake.wait(length);
        took = Clock::now() - start;
        ended = true;
      },
      asio::detached);
  context.restart();
  context.run_for(hang_bound);
  if (!ended) return std::nullopt;
  return took;
}

TEST(Wake, AStoredPermitEndsTheNextWaitAtOnce) {
  asio::io_context context;
  WakeNotifier wake(context.get_executor());
  wake.notify();
  // Ending at all shows the hour-long wait was cut short; how soon is up to the machine.
  EXPECT_TRUE(timed_wait(context, wake, 1h).has_value());
}

TEST(Wake, SeveralNotificationsStoreOnePermit) {
  asio::io_context context;
  WakeNotifier wake(context.get_executor());
  wake.notify();
  wake.notify();
  wake.notify();
  ASSERT_TRUE(timed_wait(context, wake, 1h).has_value());
  const auto second = timed_wait(context, wake, 100ms);
  ASSERT_TRUE(second.has_value());
  EXPECT_GE(*second, 100ms);
}

TEST(Wake, WithoutAPermitTheWaitLastsItsLength) {
  asio::io_context context;
  WakeNotifier wake(context.get_executor());
  const auto took = timed_wait(context, wake, 50ms);
  ASSERT_TRUE(took.has_value());
  EXPECT_GE(*took, 50ms);
}

TEST(Wake, ANotificationFromAnotherThreadNeverGetsLost) {
  // The notification races the arming of the timer; a lost permit leaves the hour-long
  // wait running past the limit.
  asio::io_context context;
  auto guard = asio::make_work_guard(context);
  std::thread runner([&] { context.run(); });
  WakeNotifier wake(context.get_executor());
  for (int round = 0; round < 2000; ++round) {
    std::atomic<bool> ended = false;
    asio::co_spawn(
        wake.executor(),
        [&]() -> asio::awaitable<void> {
          co_await wake.wait(1h);
          ended = true;
        },
        asio::detached);
    if (round % 2 == 0) std::this_thread::yield();
    wake.notify();
    const auto limit = Clock::now() + hang_bound;
    while (!ended && Clock::now() < limit) std::this_thread::sleep_for(10us);
    ASSERT_TRUE(ended) << "round " << round;
  }
  guard.reset();
  context.stop();
  runner.join();
}

}  // namespace
