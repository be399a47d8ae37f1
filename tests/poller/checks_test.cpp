/*
 * Tests run_checks, which checks a configuration's items concurrently on an asio io_context and
 * returns one TimedOutcome per item in config order. GatedChecks replaces the check function: it
 * records the start order and how many checks run at once, and it suspends gated items on a timer
 * that never expires until open cancels it. The Checks fixture spawns run_checks detached. Tests
 * drive it with poll, which runs only ready handlers so gated items stay suspended, or with run,
 * which goes until all work ends. The tests pin a window of at most eight items in flight, the
 * stamping of failures and the reuse of fresh cached results.
 */
#include "poller/checks.hpp"

#include <map>
#include <set>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "fake_clock.hpp"

namespace {

// A check whose items finish only when the test opens their gate; ungated items finish
// at once. Items are named by their index.
struct GatedChecks {
  explicit GatedChecks(asio::io_context& context) : context(context) {}
  asio::io_context& context;
  // One timer per gated item name. gate creates it before start, and a check waits on it until
  // open cancels it.
  std::map<std::string, std::unique_ptr<asio::steady_timer>> gates;
  // open also records the name, so an item opened before its check reaches the wait never
  // suspends.
  std::set<std::string> opened;
  std::vector<std::string> started;
  // running counts the checks between their start and their finish; most_running keeps the peak
  // for the window assertion.
  std::size_t running = 0;
  std::size_t most_running = 0;

  void gate(const std::string& name) {
    auto timer = std::make_unique<asio::steady_timer>(context);
    // With time_point::max the timer never fires by itself, so only cancel ends the wait.
    timer->expires_at(asio::steady_timer::time_point::max());
    gates[name] = std::move(timer);
  }
  void open(const std::string& name) {
    opened.insert(name);
    gates.at(name)->cancel();
  }

  CheckFn fn() {
    return [this](const Service& service, const Account*) -> asio::awaitable<Result<CheckOutcome>> {
      started.push_back(service.name);
      most_running = std::max(most_running, ++running);
      if (const auto it = gates.find(service.name); it != gates.end() && !opened.contains(service.name)) {
        // as_tuple returns the cancellation's error as a value instead of throwing it, so the
        // coroutine simply goes on after open.
        co_await it->second->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
      }
      --running;
      // An item whose settings contain "broken" returns an error once its gate is passed, which
      // exercises failure handling.
      if (service.settings.contains("broken")) co_return error("boom " + service.name);
      co_return CheckOutcome{Level::ok, "checked " + service.name, "https://example.test/" + service.name};
    };
  }
};

// Builds `count` services named "0", "1" and so on, all of one kind, with an empty project and
// empty settings.
Config items(std::size_t count, std::string kind = "http") {
  Config config;
  for (std::size_t i = 0; i < count; ++i) config.service.push_back(Service{std::to_string(i), "", kind, {}, {}});
  return config;
}

std::vector<std::string> ids_of(const Config& config) {
  std::vector<std::string> ids;
  // Ids are "id" plus the name, which is why tests key cache entries as "id0", "id2" and so on.
  for (const auto& service : config.service) ids.push_back("id" + service.name);
  return ids;
}

class Checks : public testing::Test {
 protected:
  // Starts the checks of `config` with the cycle's `now`; results land in `results`.
  void start(const Config& config, std::uint64_t now) {
    // config_ and ids_ are members because the spawned coroutine reads them after start returns.
    config_ = config;
    ids_ = ids_of(config_);
    asio::co_spawn(
        context,
        [this, now]() -> asio::awaitable<void> {
          results = co_await run_checks(config_, ids_, cache, now, check_, clock);
        },
        asio::detached);
  }

  asio::io_context context;
  GatedChecks checks{context};
  FakeClock clock{1'700'000'000};
  ResultCache cache;
  std::optional<std::vector<TimedOutcome>> results;

 private:
  Config config_;
  std::vector<std::string> ids_;
  // Declared after checks, so checks is already constructed when its fn() is taken; members
  // initialise in declaration order.
  CheckFn check_ = checks.fn();
};

// While one slow item runs, only the items up to seven places after it may start: the
// results before it are taken, the ones after it wait behind it.
struct SlowItem {
  std::string name;
  std::size_t started_while_slow;
};

class SlowItemChecks : public Checks, public testing::WithParamInterface<SlowItem> {};

TEST_P(SlowItemChecks, AtMostEightStartedAndNotYetTaken) {
  // For slow item "5", items 0 to 4 finish and are taken, 5 blocks, and 6 to 12 fill the seven
  // places after it, so 13 have started. For "19", the last item, all 20 start.
  const auto& [slow, started_while_slow] = GetParam();
  checks.gate(slow);
  const Config config = items(20);
  start(config, 0);
  // poll runs every ready handler without waiting, leaving the gated item suspended.
  context.poll();
  std::set<std::string> expected;
  for (std::size_t i = 0; i < started_while_slow; ++i) expected.insert(std::to_string(i));
  EXPECT_EQ(std::set<std::string>(checks.started.begin(), checks.started.end()), expected);
  EXPECT_FALSE(results.has_value());
  checks.open(slow);
  context.run();
  ASSERT_TRUE(results.has_value());
  ASSERT_EQ(results->size(), 20u);
  // Results come back in config order, whatever order the checks ended in.
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ((*results)[i].outcome.detail, "checked " + std::to_string(i));
  EXPECT_LE(checks.most_running, 8u);
}

INSTANTIATE_TEST_SUITE_P(Window, SlowItemChecks,
                         testing::Values(SlowItem{"0", 8}, SlowItem{"5", 13}, SlowItem{"19", 20}),
                         [](const auto& info) { return "item_" + info.param.name; });

TEST_F(Checks, SlowItemsRunSideBySide) {
  const Config config = items(10);
  for (const auto& service : config.service) checks.gate(service.name);
  start(config, 0);
  context.poll();
  // With all ten items gated, exactly eight are in flight at once.
  EXPECT_EQ(checks.running, 8u);
  // Taking item 0 frees one place: item 8 starts, item 9 still waits.
  checks.open("0");
  context.poll();
  EXPECT_EQ(checks.started.size(), 9u);
  for (const auto& service : config.service) checks.open(service.name);
  context.run();
  ASSERT_TRUE(results.has_value());
  EXPECT_EQ(checks.started.size(), 10u);
}

TEST_F(Checks, AFailedCheckBecomesUnknownWithItsText) {
  Config config = items(2);
  config.service[1].settings["broken"] = true;
  // The fake clock reads 1234 while the cycle's now is 1000, and the failed item must carry 1234.
  clock.now = 1234;
  start(config, 1000);
  context.run();
  ASSERT_TRUE(results.has_value());
  const TimedOutcome& failed = (*results)[1];
  // A check error becomes an unknown outcome whose detail is the error text and which has no url.
  EXPECT_EQ(failed.outcome.level, Level::unknown);
  EXPECT_EQ(failed.outcome.detail, "boom 1");
  EXPECT_EQ(failed.outcome.url, std::nullopt);
  // Stamped when the check ended, not with the cycle's start.
  EXPECT_EQ(failed.checked_at, 1234u);
}

TEST_F(Checks, FreshCachedResultsAreNotChecked) {
  Config config = items(3, "tls");
  config.service[2].kind = "http";
  // id0 is tls and 100 seconds old, so it is reused. id2 is http, so it is checked again even
  // though its entry is zero seconds old.
  cache["id0"] = TimedOutcome{CheckOutcome{Level::ok, "cached 0", std::nullopt}, 900};
  cache["id2"] = TimedOutcome{CheckOutcome{Level::ok, "cached 2", std::nullopt}, 1000};
  start(config, 1000);
  context.run();
  ASSERT_TRUE(results.has_value());
  // Only the items without a reusable result start: 1 has no entry and 2 is http.
  EXPECT_EQ(checks.started, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ((*results)[0].outcome.detail, "cached 0");
  EXPECT_EQ((*results)[0].checked_at, 900u);
  EXPECT_EQ((*results)[2].outcome.detail, "checked 2");
}

TEST(UnixNow, NegativeClockCountsAsZero) {
  FakeClock clock;
  // unix_now reports a negative clock reading as 0.
  clock.now = -5;
  EXPECT_EQ(unix_now(clock), 0u);
}

}  // namespace
