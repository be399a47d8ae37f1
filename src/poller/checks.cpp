#include "poller/checks.hpp"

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

asio::awaitable<TimedOutcome> check_one(const CheckFn& check, const Service& service, const Account* account,
                                        const Clock& clock) {
  Result<CheckOutcome> result = co_await check(service, account);
  TimedOutcome timed;
  if (result) {
    timed.outcome = std::move(result).value();
  } else {
    timed.outcome = CheckOutcome{Level::unknown, result.error(), std::nullopt};
  }
  timed.checked_at = unix_now(clock);
  co_return timed;
}

// The slots of the items started and not yet taken, and a bell the taker waits on. The
// bell rings only for the slot the taker waits for: a later one wakes nobody.
struct Buffer {
  std::vector<std::optional<TimedOutcome>> slots;
  asio::steady_timer bell;
  std::size_t awaited = 0;
};

}  // namespace

std::uint64_t unix_now(const Clock& clock) {
  const std::int64_t seconds = clock.unix_seconds();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

asio::awaitable<std::vector<TimedOutcome>> run_checks(const Config& config, const std::vector<std::string>& ids,
                                                      const ResultCache& cache, std::uint64_t now, const CheckFn& check,
                                                      const Clock& clock) {
  const auto executor = co_await asio::this_coro::executor;
  const std::size_t count = config.service.size();
  Buffer buffer{std::vector<std::optional<TimedOutcome>>(count), asio::steady_timer(executor), 0};

  const auto start = [&](std::size_t i) {
    const Service& service = config.service[i];
    if (auto cached = reusable(cache, ids[i], service.kind, now)) {
      buffer.slots[i] = std::move(cached);
      return;
    }
    asio::co_spawn(executor, check_one(check, service, find_account(config, service), clock),
                   [&buffer, i](std::exception_ptr failure, TimedOutcome timed) {
                     if (failure) {
                       broken_invariant("a check threw instead of failing");
                     }
                     buffer.slots[i] = std::move(timed);
                     if (i == buffer.awaited) buffer.bell.cancel();
                   });
  };

  std::vector<TimedOutcome> results;
  results.reserve(count);
  std::size_t started = 0;
  while (results.size() < count) {
    while (started < count && started - results.size() < checks_at_once) start(started++);
    buffer.awaited = results.size();
    auto& next = buffer.slots[buffer.awaited];
    while (!next) {
      buffer.bell.expires_at(std::chrono::steady_clock::time_point::max());
      co_await buffer.bell.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    }
    results.push_back(std::move(*next));
  }
  co_return results;
}
