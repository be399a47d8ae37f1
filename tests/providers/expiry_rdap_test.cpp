/*
 * Runs the domain expiry check end to end against a local replay server that answers RDAP requests
 * with canned replies. Each test registers replies on the fixture's server and then calls check.
 * check builds a fresh harness aimed at that server, with the clock fixed at now, so the day
 * counts and dates in the expected details are exact.
 */
#include <gtest/gtest.h>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "check_harness.hpp"
#include "common/dates.hpp"
#include "http_settings.hpp"
#include "providers/expiry.hpp"
#include "replay_server.hpp"

namespace {

using namespace std::chrono_literals;
constexpr std::int64_t now = 1'772'856'000;  // 2026-03-07T04:00:00Z
constexpr std::int64_t day = 86'400;

// Formats through gmtime, so the text is in UTC and doesn't move with the machine's time zone.
std::string rfc3339(std::int64_t unix_seconds) {
  return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", fmt::gmtime(static_cast<std::time_t>(unix_seconds)));
}

// A domain object as RDAP servers publish it, with its registration and expiry events.
std::string domain_reply(std::int64_t expires_at) {
  // Only the expiration event's date varies. The registration and database-update events sit on
  // either side of it, so the check has to choose the event by its action and not by its place in
  // the list. Doubled braces are literal braces for fmt.
  return fmt::format(R"({{"rdapConformance":["rdap_level_0"],"objectClassName":"domain","ldhName":"EXAMPLE.ORG",)"
                     R"("status":["client transfer prohibited"],)"
                     R"("events":[{{"eventAction":"registration","eventDate":"1995-08-31T04:00:00Z"}},)"
                     R"({{"eventAction":"expiration","eventDate":"{}"}},)"
                     R"({{"eventAction":"last update of RDAP database","eventDate":"2026-03-01T10:00:00Z"}}]}})",
                     rfc3339(expires_at));
}

// Each check gets a client of its own, so a case whose registry never answers can have a
// short limit while every other case keeps the usual one.
class DomainCheck : public ::testing::Test {
 protected:
  // The harness is built for each call, so the HTTP settings passed here hold for this one check
  // only, while the server and its replies stay for the whole test.
  Result<CheckOutcome> check(const json& domain, HttpSettings http_settings = {}) {
    CheckHarness harness(std::move(http_settings));
    harness.hosts.rdap = server_.base_url();
    harness.clock.now = now;
    return harness.check("domain", {{"domain", domain}});
  }

  ReplayServer server_;
};

TEST_F(DomainCheck, JudgesTheExpirationDate) {
  const struct {
    std::int64_t expires_in;
    Level level;
    const char* detail;
  } cases[] = {
      {31 * day, Level::ok, "expires in 31 days (2026-04-07)"},
      {30 * day, Level::warn, "expires in 30 days (2026-04-06)"},
      {8 * day, Level::warn, "expires in 8 days (2026-03-15)"},
      {7 * day, Level::fail, "expires in 7 days (2026-03-14)"},
      {-3 * day, Level::fail, "expired 3 days ago (2026-03-04)"},
  };
  // The cases bracket both limits: 31 days is ok and 30 warns, 8 still warns and 7 fails, and a
  // past date fails. No case carries a link.
  for (const auto& c : cases) {
    server_.on("GET", "/domain/example.org", json_reply(domain_reply(now + c.expires_in)));
    const auto result = check("example.org");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->level, c.level) << c.detail;
    EXPECT_EQ(result->detail, c.detail);
    EXPECT_EQ(result->url, std::nullopt);
  }
}

TEST_F(DomainCheck, AsksForTheLowerCaseHostOfTheSetting) {
  server_.on("GET", "/domain/sub.example.org", json_reply(domain_reply(now + 100 * day)));
  // The setting has spaces, a scheme, a port and a path. Only the lower-cased host reaches the
  // request path, and exactly one request is made for it.
  const auto result = check("  HTTPS://Sub.Example.ORG:8443/some/path ");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->level, Level::ok);
  ASSERT_EQ(server_.requests_to("/domain/sub.example.org").size(), 1u);
}

TEST_F(DomainCheck, FollowsTheRegistryRedirect) {
  // The detail comes from the second path's reply, so the check must follow the 302.
  server_.on("GET", "/domain/example.org", redirect_reply(302, "/registry/domain/example.org"));
  server_.on("GET", "/registry/domain/example.org", json_reply(domain_reply(now + 100 * day)));
  const auto result = check("example.org");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->detail, "expires in 100 days (2026-06-15)");
}

TEST_F(DomainCheck, ReportsUnknownWhenTheDateCannotBeLearnt) {
  const struct {
    const char* name;
    Reply reply;
    const char* detail;
  } cases[] = {
      {"not registered", json_reply(R"({"errorCode":404,"title":"Not Found"})", 404),
       "no registration found: use the registered domain, like example.com"},
      {"server error", Reply{500, {}, "oops"}, "registry lookup answered 500"},
      {"rate limited", Reply{429, {}, ""}, "registry lookup answered 429"},
      {"no events", json_reply(R"({"objectClassName":"domain","ldhName":"EXAMPLE.ORG"})"),
       "the registry doesn't publish an expiry date"},
      {"not JSON", Reply{200, {}, "<html></html>"}, "the registry doesn't publish an expiry date"},
      {"body cut off", Reply{200, {}, domain_reply(now + 100 * day), 0ms, ReplyFault::stall},
       "the registry doesn't publish an expiry date"},
      {"no reply in time", Reply{200, {}, "", 0ms, ReplyFault::silent}, "the registry lookup is unreachable"},
      {"connection reset", Reply{200, {}, "", 0ms, ReplyFault::reset}, "the registry lookup is unreachable"},
  };
  for (const auto& c : cases) {
    server_.on("GET", "/domain/example.org", c.reply);
    // Each case passes the settings that settings_for gives for its reply. A 404, a server error,
    // an unusable body and no answer at all each become an unknown outcome, not an error.
    const auto result = check("example.org", settings_for(c.reply));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->level, Level::unknown) << c.name;
    EXPECT_EQ(result->detail, c.detail) << c.name;
    EXPECT_EQ(result->url, std::nullopt) << c.name;
  }
}

TEST_F(DomainCheck, EndsWithAnErrorForAMissingDomain) {
  // An array where a text is expected counts as no domain, so the check ends with an error and no
  // outcome.
  const auto result = check(json::array());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "domain is missing");
}

}  // namespace
