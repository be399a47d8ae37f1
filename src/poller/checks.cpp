#include "poller/checks.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "common/invariant.hpp"

namespace {

// A timer that never fires by itself: a coroutine waits on it until another rings it. A
// ring with nobody waiting is lost, so a waiter checks its condition before each wait.
struct Bell {
  explicit Bell(const asio::any_io_executor& executor) : timer(executor) {}

  auto wait() {
    timer.expires_at(std::chrono::steady_clock::time_point::max());
    return timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  }
  void ring() { timer.cancel(); }

  asio::steady_timer timer;
};

// The results as they arrive, one slot per item. A result counts as taken once it and
// every earlier one are in: `taken` is the length of that filled prefix. Item k may start
// only once k < taken + checks_at_once, so a fast item waits behind a slow earlier one.
struct Window {
  Window(std::size_t count, const asio::any_io_executor& executor) : slots(count), done(executor) {
    lanes.reserve(checks_at_once);
    for (std::size_t i = 0; i < std::min(count, checks_at_once); ++i) lanes.emplace_back(executor);
  }

  bool may_start(std::size_t item) const { return item < taken + checks_at_once; }

  // Keeps a result, moves the taken prefix on, and wakes the lanes whose next item may
  // now start (and the cycle, once every item is in).
  void fill(std::size_t item, TimedOutcome result) {
    slots[item] = std::move(result);
    const std::size_t before = taken;
    while (taken < slots.size() && slots[taken]) ++taken;
    if (taken == before) return;
    for (std::size_t next = before + checks_at_once; next < taken + checks_at_once && next < slots.size(); ++next) {
      lanes[next % lanes.size()].ring();
    }
    if (taken == slots.size()) done.ring();
  }

  std::vector<std::optional<TimedOutcome>> slots;
  std::size_t taken = 0;
  // Lane i runs items i, i + 8, i + 16 …: the item it runs next is the one that a freed
  // place lets start.
  std::vector<Bell> lanes;
  Bell done;
};

TimedOutcome timed(Result<CheckOutcome> result, const Clock& clock) {
  TimedOutcome out;
  if (result) {
    out.outcome = std::move(result).value();
  } else {
    out.outcome = CheckOutcome{Level::unknown, result.error(), std::nullopt};
  }
  out.checked_at = unix_now(clock);
  return out;
}

struct Cycle {
  const Config& config;
  const std::vector<std::string>& ids;
  const ResultCache& cache;
  std::uint64_t now;
  const CheckFn& check;
  const Clock& clock;
};

// One lane runs its items one after another, each as soon as the window lets it start.
// The last item's result wakes the cycle through the loop, so the lane has run to its end
// before the cycle goes on and takes the window with it.
asio::awaitable<void> run_lane(const Cycle& cycle, Window& window, std::size_t lane) {
  Bell& bell = window.lanes[lane];
  for (std::size_t item = lane; item < window.slots.size(); item += window.lanes.size()) {
    while (!window.may_start(item)) co_await bell.wait();
    const Service& service = cycle.config.service[item];
    if (auto cached = reusable(cycle.cache, cycle.ids[item], service.kind, cycle.now)) {
      window.fill(item, std::move(*cached));
      continue;
    }
    Result<CheckOutcome> result = co_await cycle.check(service, find_account(cycle.config, service));
    window.fill(item, timed(std::move(result), cycle.clock));
  }
}

}  // namespace

std::uint64_t unix_now(const Clock& clock) {
  const std::int64_t seconds = clock.unix_seconds();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// Eight lanes per cycle rather than one coroutine per item: a check that finishes in turn
// starts the next one at once, with no new coroutine and no hop through the loop.
asio::awaitable<std::vector<TimedOutcome>> run_checks(const Config& config, const std::vector<std::string>& ids,
                                                      const ResultCache& cache, std::uint64_t now, const CheckFn& check,
                                                      const Clock& clock) {
  const auto executor = co_await asio::this_coro::executor;
  const Cycle cycle{config, ids, cache, now, check, clock};
  Window window(config.service.size(), executor);
  for (std::size_t lane = 0; lane < window.lanes.size(); ++lane) {
    asio::co_spawn(executor, run_lane(cycle, window, lane), [](std::exception_ptr failure) {
      if (failure) broken_invariant("a check threw instead of failing");
    });
  }
  while (window.taken < window.slots.size()) co_await window.done.wait();
  std::vector<TimedOutcome> results;
  results.reserve(window.slots.size());
  for (auto& slot : window.slots) results.push_back(std::move(*slot));
  co_return results;
}
