/*
 * Tests reusable, which returns the cached TimedOutcome for an id when the item's kind and the
 * cached level allow the entry's age, and nothing otherwise. The table pins the limits. A tls
 * entry is reused while ok under 3600 seconds or warn under 300, and domain ok is reused under
 * 21600. domain fail is not reused at 300, and appstore ok is reused under 300. Some kinds are
 * reused at every level shown at ten seconds, while http, tcp, dns and github are never reused.
 */
#include "poller/reuse.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Reuse, FollowsThePeriodOfTheKindAndTheCachedLevel) {
  const std::uint64_t now = 1'700'000'000;
  const struct {
    std::string kind;
    Level cached;
    std::uint64_t age;
    bool reused;
  } cases[] = {
      {"tls", Level::ok, 3599, true},      {"tls", Level::ok, 3600, false},       {"tls", Level::warn, 299, true},
      {"tls", Level::warn, 300, false},    {"tls", Level::unknown, 100, true},    {"domain", Level::ok, 21599, true},
      {"domain", Level::ok, 21600, false}, {"domain", Level::fail, 300, false},   {"appstore", Level::ok, 299, true},
      {"appstore", Level::ok, 300, false}, {"eas", Level::running, 10, true},     {"resend", Level::ok, 10, true},
      {"postmark", Level::warn, 10, true}, {"googleplay", Level::fail, 10, true}, {"http", Level::ok, 0, false},
      {"tcp", Level::ok, 0, false},        {"dns", Level::ok, 0, false},          {"github", Level::ok, 0, false},
  };
  for (const auto& c : cases) {
    ResultCache cache;
    // Age is now minus checked_at, and a reused entry keeps its original checked_at.
    cache["id"] = TimedOutcome{CheckOutcome{c.cached, "cached", std::nullopt}, now - c.age};
    const auto reused = reusable(cache, "id", c.kind, now);
    EXPECT_EQ(reused.has_value(), c.reused) << c.kind << " " << level_word(c.cached) << " age " << c.age;
    if (reused) {
      EXPECT_EQ(reused->checked_at, now - c.age);
    }
  }
}

TEST(Reuse, AnEntryFromTheFutureCountsAsNew) {
  ResultCache cache;
  cache["id"] = TimedOutcome{CheckOutcome{Level::ok, "valid", std::nullopt}, 5000};
  // checked_at 5000 is later than now 1400, and the tls ok entry is still reused.
  EXPECT_TRUE(reusable(cache, "id", "tls", 1400).has_value());
}

TEST(Reuse, OnlyTheItemsOwnIdIsLookedUp) {
  ResultCache cache;
  cache["tls::{\"host\":\"a\"}"] = TimedOutcome{CheckOutcome{Level::ok, "valid", std::nullopt}, 100};
  // The lookup is exact, so an id that adds "#1" to a cached key finds nothing.
  EXPECT_FALSE(reusable(cache, "tls::{\"host\":\"a\"}#1", "tls", 100).has_value());
}

}  // namespace
