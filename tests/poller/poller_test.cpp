/*
 * Tests run_cycle and start_poller against an AppHarness that supplies the desktop, clock, config
 * folder, keyring and log. Each Cycle test writes services.toml with write_config and runs one
 * cycle on the harness strand. It then reads what the cycle published: JSON status events, tray
 * states, notes, the shared latest list and log lines. ScriptedChecks replaces the real checks
 * with answers scripted per item. The returned duration is the wait before the next cycle. The
 * fixture's PollerState holds the result cache and notification state and carries them across
 * cycles, as the running poller does.
 */
#include "poller/poller.hpp"

#include <atomic>
#include <fstream>
#include <future>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "app_harness.hpp"
#include "config/file.hpp"
#include "eventually.hpp"
#include "providers/request.hpp"
#include "run_awaitable.hpp"

namespace {

using namespace std::chrono_literals;

// A check that answers from a script per item name (the last entry repeats) and counts
// its calls.
struct ScriptedChecks {
  // Each call locks the mutex, so checks made from several threads update script and calls one at
  // a time.
  std::mutex mutex;
  std::map<std::string, std::vector<CheckOutcome>> script;
  std::map<std::string, int> calls;

  CheckFn fn() {
    return [this](const Service& service, const Account*) -> asio::awaitable<Result<CheckOutcome>> {
      std::lock_guard lock(mutex);
      auto& answers = script[service.name];
      // The call index picks the answer, clamped to the last one, so a one-entry script answers
      // the same in every cycle.
      const int call = calls[service.name]++;
      // An unscripted item answers with an error, which the cycle publishes as an unknown item
      // with this text as its detail.
      if (answers.empty()) co_return error("no script for " + service.name);
      co_return answers[std::min<std::size_t>(call, answers.size() - 1)];
    };
  }
};

// Every item gets a url setting and, by default, project p1, which config_of names "Web".
Service item(std::string name, std::string kind = "http", std::string project = "p1") {
  Service service{std::move(name), std::move(project), std::move(kind), std::nullopt, {}};
  service.settings["url"] = "https://example.test/" + service.name;
  return service;
}

Config config_of(std::vector<Service> services, std::uint64_t interval = 60) {
  Config config;
  config.interval_secs = interval;
  config.project = {{"p1", "Web"}};
  config.service = std::move(services);
  return config;
}

CheckOutcome at(Level level, std::string detail = "detail") {
  return CheckOutcome{level, std::move(detail), std::nullopt};
}

class Cycle : public testing::Test {
 protected:
  void save(const Config& config) { ASSERT_TRUE(write_config(h.dir, config).ok()); }
  // Runs one cycle on the harness strand and returns its result, the wait before the next cycle.
  std::chrono::seconds cycle() { return h.on_strand(run_cycle(h.app, check, state)); }
  // The latest tray state the desktop received.
  const TrayState& tray() { return h.desktop.trays.back(); }

  AppHarness h;
  ScriptedChecks checks;
  CheckFn check = checks.fn();
  PollerState state;
};

TEST_F(Cycle, AMissingFileIsAnEmptyConfiguration) {
  // With no file, the cycle publishes an empty list and a normal tray with zero counts, then waits
  // 60 seconds.
  EXPECT_EQ(cycle(), 60s);
  EXPECT_EQ(h.desktop.events, std::vector<std::string>{"[]"});
  EXPECT_EQ(tray().icon, TrayIcon::normal);
  EXPECT_EQ(tray().tooltip, "quorvel: 0 failing, 0 warning");
  EXPECT_EQ(tray().title, std::nullopt);
}

TEST_F(Cycle, ABrokenFileIsOneWarningAndAMinuteOfWaiting) {
  save(config_of({item("a", "tls")}, 3600));
  ASSERT_EQ(cycle(), 3600s);
  // Overwrites the file with TOML that does not parse.
  std::ofstream(config_path(h.dir)) << "interval_secs = [";
  // The clock moves far past the tls result's hour, so the missing second call to "a" cannot come
  // from cache reuse.
  h.clock.now += 10'000;
  EXPECT_EQ(cycle(), 60s);
  const json list = json::parse(h.desktop.events.back());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], "config");
  EXPECT_EQ(list[0]["name"], "services.toml");
  EXPECT_EQ(list[0]["level"], "warn");
  // The config warning is the only entry and has checked_at 0. The wait falls back to a minute,
  // whatever the last good file said.
  EXPECT_EQ(list[0]["checked_at"], 0);
  EXPECT_EQ(tray().icon, TrayIcon::warning);
  EXPECT_EQ(tray().tooltip, "quorvel: 0 failing, 1 warning");
  EXPECT_EQ(checks.calls["a"], 1);
  // The cache outlived the broken cycle.
  EXPECT_EQ(state.result_cache.size(), 1u);
  EXPECT_EQ(h.shared.latest().size(), 1u);
}

TEST_F(Cycle, TheWaitIsTheIntervalAsLoadedUpToThirtyYears) {
  const struct {
    std::uint64_t interval;
    std::chrono::seconds wait;
  } cases[] = {{3600, 3600s}, {0, 0s}, {5, 5s}, {946'080'000, 946'080'000s}, {5'000'000'000, 946'080'000s}};
  for (const auto& c : cases) {
    save(config_of({}, c.interval));
    EXPECT_EQ(cycle(), c.wait) << c.interval;
  }
}

TEST_F(Cycle, FailuresAnnouncedInTheSecondFailingCycleAndOnRecovery) {
  // With ok, fail, fail, fail, ok, cycle 3 announces the failure and cycle 5 the recovery. Both
  // bodies name project "Web" before the detail.
  checks.script["a"] = {at(Level::ok), at(Level::fail, "down"), at(Level::fail, "down"), at(Level::fail, "down"),
                        at(Level::ok, "up")};
  save(config_of({item("a")}));
  for (int i = 0; i < 5; ++i) cycle();
  EXPECT_EQ(h.desktop.notes,
            (std::vector<Note>{{"a is failing", "Web \u00b7 down"}, {"a is back to normal", "Web \u00b7 up"}}));
}

TEST_F(Cycle, TheFirstCycleNeverAnnouncesAFailure) {
  // The failure present from the first cycle is marked without a note, so its recovery in cycle 3
  // is still announced.
  checks.script["a"] = {at(Level::fail), at(Level::fail), at(Level::ok, "fine")};
  save(config_of({item("a")}));
  for (int i = 0; i < 3; ++i) cycle();
  EXPECT_EQ(h.desktop.notes, (std::vector<Note>{{"a is back to normal", "Web \u00b7 fine"}}));
}

TEST_F(Cycle, WithNotificationsOffFailuresAreStillMarked) {
  // Cycles 1 to 3 run with notifications off, and the failure is marked silently by its second
  // failing cycle. Once they are back on, cycle 4 fails without a note and cycle 5 announces the
  // recovery.
  checks.script["a"] = {at(Level::ok), at(Level::fail), at(Level::fail), at(Level::fail), at(Level::ok)};
  Config config = config_of({item("a")});
  config.notifications = false;
  save(config);
  for (int i = 0; i < 3; ++i) cycle();
  EXPECT_TRUE(h.desktop.notes.empty());
  config.notifications = true;
  save(config);
  cycle();
  cycle();
  EXPECT_EQ(h.desktop.notes, (std::vector<Note>{{"a is back to normal", "Web \u00b7 detail"}}));
}

TEST_F(Cycle, ReusesResultsPerKindUntilARefresh) {
  checks.script["cert"] = {at(Level::ok, "first"), at(Level::ok, "second"), at(Level::ok, "third")};
  checks.script["site"] = {at(Level::ok)};
  save(config_of({item("cert", "tls"), item("site", "http")}));
  // A tls ok result is reused while under 3600 seconds old and http is checked every cycle. At
  // start+3599, then, only site is checked again, and cert keeps its first detail and time.
  const std::int64_t start = h.clock.now;
  cycle();
  h.clock.now = start + 3599;
  cycle();
  EXPECT_EQ(checks.calls["cert"], 1);
  EXPECT_EQ(checks.calls["site"], 2);
  const json list = json::parse(h.desktop.events.back());
  EXPECT_EQ(list[0]["detail"], "first");
  EXPECT_EQ(list[0]["checked_at"], start);

  // force_refresh makes the next cycle check the tls item too, and that cycle clears the flag.
  h.shared.force_refresh = true;
  cycle();
  EXPECT_EQ(checks.calls["cert"], 2);
  EXPECT_FALSE(h.shared.force_refresh.load());
  // cert was last checked at start+3599 by the refresh cycle, so at this time it is exactly 3600
  // seconds old and no longer reused.
  h.clock.now = start + 3599 + 3600;
  cycle();
  EXPECT_EQ(checks.calls["cert"], 3);
}

TEST_F(Cycle, AChangedItemGetsAFreshCheckAndItsOldEntryGoes) {
  checks.script["cert"] = {at(Level::ok)};
  Config config = config_of({item("cert", "tls")});
  save(config);
  cycle();
  // Changing a setting gives the item a fresh check, and the cache still holds a single entry
  // afterwards.
  config.service[0].settings["host"] = "other.example";
  save(config);
  cycle();
  EXPECT_EQ(checks.calls["cert"], 2);
  EXPECT_EQ(state.result_cache.size(), 1u);
}

TEST_F(Cycle, PublishesTheOrderedListToLatestAndTheEvent) {
  checks.script["a"] = {at(Level::warn)};
  checks.script["b"] = {at(Level::fail)};
  // Configured as a, orphan, b, the items are expected as b, a, orphan. orphan's project "gone" is
  // not in the config, and orphan has no script.
  Config config = config_of({item("a", "http", "p2"), item("orphan", "http", "gone"), item("b", "http", "p1")});
  config.project = {{"p1", "First"}, {"p2", "Second"}};
  save(config);
  cycle();
  const json list = json::parse(h.desktop.events.back());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["name"], "b");
  EXPECT_EQ(list[1]["name"], "a");
  EXPECT_EQ(list[2]["name"], "orphan");
  EXPECT_EQ(list[2]["level"], "unknown");
  EXPECT_EQ(list[2]["detail"], "no script for orphan");
  // The shared latest list serialises to exactly the event's JSON.
  EXPECT_EQ(statuses_to_json(h.shared.latest()), h.desktop.events.back());
  EXPECT_EQ(tray().icon, TrayIcon::failing);
  EXPECT_EQ(tray().tooltip, "quorvel: 1 failing, 1 warning");
  // The tray title carries the failing count.
  EXPECT_EQ(tray().title, "1");
}

// Without a keyring every cycle's token warm-up fails alike. The log says it when it starts,
// when it changes and when it returns after a good cycle; the item says it every cycle.
TEST_F(Cycle, AKeyringFailureIsLoggedOnceUntilItChanges) {
  const std::string gone = "Couldn't access platform secure storage: no keyring service is running.";
  const std::string locked = "Couldn't access platform secure storage: locked";
  const auto line = [](const std::string& failure) { return "quorvel: cannot read the account tokens: " + failure; };
  // Per cycle: the keyring's read refusal (none means reads succeed) and the log lines expected. A
  // line is written when a failure starts, when its text changes, and when it comes back after a
  // good cycle.
  const struct {
    std::optional<std::string> refusal;
    std::vector<std::string> logged;
  } cycles[] = {
      {gone, {line(gone)}}, {gone, {}},         {gone, {}},           {locked, {line(locked)}},
      {locked, {}},         {std::nullopt, {}}, {gone, {line(gone)}}, {gone, {}},
  };
  // The check meets the store's failure itself, as the providers' checks do.
  const CheckFn reads_token = [&](const Service& service, const Account*) -> asio::awaitable<Result<CheckOutcome>> {
    // An empty outer result means the store gave no answer. Otherwise it holds either the token or
    // the store's failure text, which becomes the detail.
    const auto token = co_await h.tokens.checked_token(*service.account);
    if (!token) co_return at(Level::unknown, "not answered");
    co_return at(Level::unknown, *token ? "read" : token->error());
  };
  Service service = item("a", "github");
  service.account = "acc";
  Config config = config_of({service});
  config.account = {Account{"acc", "Work", "github", {}}};
  save(config);
  for (std::size_t i = 0; i < std::size(cycles); ++i) {
    SCOPED_TRACE(i);
    // Sets this cycle's read refusal before the cycle runs.
    h.credentials.refuse({.read = cycles[i].refusal});
    h.on_strand(run_cycle(h.app, reads_token, state));
    EXPECT_EQ(h.log.take(), cycles[i].logged);
    // The item's detail repeats the failure in every cycle, or reads "read" when the token came
    // back.
    EXPECT_EQ(json::parse(h.desktop.events.back())[0]["detail"], cycles[i].refusal.value_or("read"));
  }
}

// A keyring that holds one account's read (its unlock prompt left open) holds up only that
// account's items: the cycle is published with the other items checked, and the held
// account's item says that the keychain has not answered.
TEST_F(Cycle, AReadTheKeyringHoldsHoldsUpOnlyItsAccountsItems) {
  // A TokenStore built with a 1 ms duration, and an app context like the harness's that uses it.
  TokenStore tokens(h.credentials_store, 1ms);
  AppContext app{h.dir,     tokens,    h.app.hosts, h.clock,   h.runtime, h.shared,
                 h.updates, h.desktop, h.desktop,   h.desktop, h.log};
  // Only reads for account "held" are held; the other three items use no account.
  h.credentials.hold("held", {KeyringCall::read});
  Service account_item = item("build", "github");
  account_item.account = "held";
  Config config = config_of({item("a"), item("b"), account_item, item("c")});
  config.account = {Account{"held", "Work", "github", {}}};
  save(config);
  const CheckFn checks_with_tokens = [&](const Service& service,
                                         const Account*) -> asio::awaitable<Result<CheckOutcome>> {
    if (!service.account) co_return at(Level::ok, "up");
    auto token = co_await token_for(tokens, *service.account);
    if (!token) co_return at(Level::unknown, token.error());
    co_return at(Level::ok, "token read");
  };
  // The cycle runs on its own thread, so a held cycle fails the test after hang_bound instead of
  // hanging it.
  auto cycle = std::async(std::launch::async, [&] { return h.on_strand(run_cycle(app, checks_with_tokens, state)); });
  ASSERT_EQ(cycle.wait_for(hang_bound), std::future_status::ready) << "the cycle waited for the held read";
  const json statuses = json::parse(h.desktop.events.back());
  ASSERT_EQ(statuses.size(), 4u);
  for (const auto& status : statuses) {
    if (status["name"] == "build") {
      EXPECT_EQ(status["detail"],
                "the keychain has not answered for the token \"held\": it may be waiting for its password");
    } else {
      EXPECT_EQ(status["level"], "ok") << status["name"];
    }
  }
  h.credentials.release();
  // The read still runs; its answer is kept for the next cycle's checks.
  EXPECT_EQ(run_awaitable(tokens.read_secret("held")).value(), std::nullopt);
}

TEST(Poller, StartsAtOnceAndWakeUpsDuringACycleGiveOneMoreCycle) {
  AppHarness h;
  ScriptedChecks checks;
  checks.script["a"] = {at(Level::ok)};
  ASSERT_TRUE(write_config(h.dir, config_of({item("a")}, 3600)).ok());
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> calls = 0;
  CheckFn check = [&](const Service& service, const Account* account) -> asio::awaitable<Result<CheckOutcome>> {
    // The second cycle's check holds its cycle up until the test has woken it three times.
    if (++calls == 2) released.wait();
    co_return co_await checks.fn()(service, account);
  };
  start_poller(h.app, check);
  // The first event comes without waiting out the 3600-second interval.
  ASSERT_TRUE(h.desktop.wait_for_events(1));
  h.shared.wake.notify();
  ASSERT_TRUE(eventually([&] { return calls >= 2; }));
  // Three wake-ups while cycle 2 is held must give exactly one more cycle, three events in all.
  for (int i = 0; i < 3; ++i) h.shared.wake.notify();
  release.set_value();
  ASSERT_TRUE(h.desktop.wait_for_events(3));
  // Only a fault makes a fourth cycle: this pause gives it the time to show, and a busy
  // machine can only hide it, never fail a healthy run.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(h.desktop.event_count(), 3u);
}

}  // namespace
