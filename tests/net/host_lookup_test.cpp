#include "net/host_lookup.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "held_resolver.hpp"
#include "net/runtime.hpp"
#include "run_awaitable.hpp"

namespace {

using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;
using Answer = std::optional<Addresses>;

const Addresses held_answer{asio::ip::make_address("10.0.0.1")};

// The lookup's answer, or none when `limit` passed first and the wait was abandoned.
asio::awaitable<std::optional<Answer>> within(const HostLookups& lookups, std::string host,
                                              std::chrono::milliseconds limit) {
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  auto first =
      co_await (lookups.lookup(std::move(host)) || timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
  if (first.index() == 1) co_return std::nullopt;
  co_return std::get<0>(std::move(first));
}

// Polls for a condition that other threads bring about; false after ten seconds.
template <class Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 10'000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return condition();
}

// Forty items whose names never resolve, checked in two cycles that each give up on them:
// every one of them is with the resolver at once, none is asked twice, and neither the
// lookup of another name nor the runtime's blocking work waits for them.
TEST(HostLookups, StuckNamesHoldUpNoOtherLookupNorTheBlockingPool) {
  HeldResolver resolver;
  const HostLookups lookups(resolver.function());
  constexpr int stuck = 40;
  asio::io_context io;
  for (int cycle = 0; cycle < 2; ++cycle) {
    int abandoned = 0;
    for (int i = 0; i < stuck; ++i)
      asio::co_spawn(io, within(lookups, "stuck-" + std::to_string(i), 1ms),
                     [&](std::exception_ptr, auto answer) { abandoned += answer ? 0 : 1; });
    io.restart();
    io.run();
    EXPECT_EQ(abandoned, stuck);
  }
  ASSERT_TRUE(resolver.wait_for_lookups(stuck));
  for (int i = 0; i < stuck; ++i) EXPECT_EQ(resolver.asked("stuck-" + std::to_string(i)), 1) << i;

  std::optional<Answer> other;
  asio::co_spawn(io, within(lookups, "other.example", 10s), [&](std::exception_ptr, auto answer) { other = answer; });
  io.restart();
  io.run();
  ASSERT_TRUE(other.has_value()) << "the lookup of another name timed out";
  EXPECT_EQ(*other, held_answer);

  Runtime runtime;
  std::promise<void> blocking_work;
  asio::post(runtime.blocking(), [&] { blocking_work.set_value(); });
  EXPECT_EQ(blocking_work.get_future().wait_for(10s), std::future_status::ready);
}

// A wait nobody cancels and one given up on, both in an io_context that is gone when their
// answers come: the answers must touch nothing of it (the sanitizer builds watch this).
TEST(HostLookups, LateAnswersReachNoExecutionContextThatIsGone) {
  HeldResolver resolver;
  const HostLookups lookups(resolver.function());
  bool resumed = false;
  {
    asio::io_context io;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          co_await lookups.lookup("stuck-pending");
          resumed = true;
        },
        asio::detached);
    bool gave_up = false;
    asio::co_spawn(io, within(lookups, "stuck-abandoned", 1ms), [&](std::exception_ptr, auto) { gave_up = true; });
    while (!gave_up) io.run_one();
    ASSERT_TRUE(resolver.wait_for_lookups(2));
  }
  resolver.release();
  EXPECT_TRUE(eventually([&] { return lookups.threads() == 0; }));
  EXPECT_FALSE(resumed);
}

// With every thread taken, a new name waits for one; a waiting lookup nobody wants any
// more is dropped without asking the resolver.
TEST(HostLookups, BeyondTheThreadCapANewNameWaitsForAThread) {
  HeldResolver resolver;
  const HostLookups lookups(resolver.function(), 1);
  asio::io_context io;
  std::optional<Answer> held, waiting;
  asio::co_spawn(io, within(lookups, "stuck", 10s), [&](std::exception_ptr, auto answer) { held = answer; });
  asio::co_spawn(io, within(lookups, "waiting", 10s), [&](std::exception_ptr, auto answer) { waiting = answer; });
  bool gave_up = false;
  asio::co_spawn(io, within(lookups, "given-up", 1ms), [&](std::exception_ptr, auto) { gave_up = true; });
  while (!gave_up) io.run_one();
  ASSERT_TRUE(resolver.wait_for_lookups(1));
  EXPECT_EQ(lookups.threads(), 1u);

  resolver.release();
  io.run();
  EXPECT_EQ(held, Answer{held_answer});
  EXPECT_EQ(waiting, Answer{held_answer});
  EXPECT_TRUE(eventually([&] { return lookups.threads() == 0; }));
  EXPECT_EQ(resolver.asked("given-up"), 0);
}

TEST(HostLookups, WaitsForOneNameShareOneLookup) {
  HeldResolver resolver;
  const HostLookups lookups(resolver.function());
  asio::io_context io;
  int answered = 0;
  for (int i = 0; i < 3; ++i)
    asio::co_spawn(io, within(lookups, "stuck-shared", 10s),
                   [&](std::exception_ptr, auto answer) { answered += answer == Answer{held_answer} ? 1 : 0; });
  io.poll();
  ASSERT_TRUE(resolver.wait_for_lookups(1));
  resolver.release();
  io.run();
  EXPECT_EQ(answered, 3);
  EXPECT_EQ(resolver.asked("stuck-shared"), 1);
}

// The default resolver is getaddrinfo; address texts need no name service to answer.
TEST(HostLookups, AsksTheSystemResolverByDefault) {
  const HostLookups lookups;
  EXPECT_EQ(run_awaitable(lookups.lookup("127.0.0.1")), Answer{Addresses{asio::ip::make_address("127.0.0.1")}});
  EXPECT_EQ(run_awaitable(lookups.lookup("::1")), Answer{Addresses{asio::ip::make_address("::1")}});
  EXPECT_EQ(run_awaitable(lookups.lookup(std::string("127.0.0.1\0.example", 18))), std::nullopt);
}

}  // namespace
