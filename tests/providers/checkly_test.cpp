/*
 * Tests the Checkly provider's check-status check, its listing of check statuses and its discovery
 * against a replay server. The Checkly fixture is a rig holding "cu_secret" for account checkly-1
 * and account_id "acc-42", which the requests below carry in the X-Checkly-Account header. Its
 * helpers build service and account per call, so each test can vary the settings. An account id
 * with a CR or LF makes the check, the listing and the discovery give "Checkly unreachable"
 * without sending anything.
 */
#include "providers/checkly.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "provider_cases.hpp"
#include "provider_rig.hpp"
#include "remote_cases.hpp"
#include "replay_server.hpp"

using namespace provider_tests;

namespace {

// The same id goes into the status path and the check's link.
constexpr const char* check_id = "5f1d4c7e-2b4a-4d3e-9a51-7c2e0f6b8d13";
const std::string status_path = std::string("/checkly/v1/check-statuses/") + check_id;
const std::string link = std::string("https://app.checklyhq.com/checks/") + check_id;

// The documented status record with members replaced or added.
std::string status_with(const json& changes) {
  json value = json::parse(read_fixture("checkly/check_status.json"));
  // Members are set at the top level, replacing existing ones or adding new ones.
  for (const auto& [key, member] : changes.items()) value[key] = member;
  return value.dump();
}

class Checkly : public testing::Test, public ProviderRig {
 protected:
  // The rig's account carries account_id "acc-42" and the token "cu_secret".
  Checkly() : ProviderRig({"checkly-1", "Checkly", "checkly", {{"account_id", "acc-42"}}}, "cu_secret") {}
  // Builds the service and account afresh on each call, so a test can pass settings missing or
  // malformed in one field.
  Result<CheckOutcome> check(Settings account_settings = {{"account_id", "acc-42"}},
                             Settings settings = {{"check_id", check_id}}) {
    const Service service{"API", "p", "checkly", "checkly-1", std::move(settings)};
    const Account account{"checkly-1", "Checkly", "checkly", std::move(account_settings)};
    return ProviderRig::check(service, account);
  }

  std::string list(std::string account_id = "acc-42") {
    return as_text(ProviderRig::list(RemoteInput{{{"account_id", account_id}}, "cu_secret"}));
  }
  // The default account id has blanks around it to test that the header trims them while the
  // candidate's key keeps them.
  std::string discover(std::string account_id = " acc-42 ") {
    return as_text(ProviderRig::find(RemoteInput{{{"account_id", account_id}}, "pasted"}));
  }
};

constexpr const char* statuses_path = "/checkly/v1/check-statuses";

TEST_F(Checkly, RepliesGiveLevelDetailAndTheCheckLink) {
  // Rules fixed here: failures give fail, then errors give warn, then degraded gives warn.
  // Certificate days are floored and clamped to the 64-bit range, and shown only when present and
  // not null. Flags may be absent, but when present must be booleans. checkId is required, and a
  // repeated member or a second value fails the reply. Every outcome keeps the check link.
  const OutcomeCase cases[] = {
      {"documented, passing", json_reply(read_fixture("checkly/check_status.json")), Level::ok,
       "passing · certificate 12 days left"},
      {"failures win over degraded", json_reply(status_with({{"hasFailures", true}, {"isDegraded", true}})),
       Level::fail, "failing · certificate 12 days left"},
      {"errors win over degraded", json_reply(status_with({{"hasErrors", true}, {"isDegraded", true}})), Level::warn,
       "the check itself errored · certificate 12 days left"},
      {"degraded", json_reply(status_with({{"isDegraded", true}, {"sslDaysRemaining", 1}})), Level::warn,
       "degraded · certificate 1 days left"},
      {"flags absent, no certificate", json_reply(R"({"name":"API","checkId":"c1"})"), Level::ok, "passing"},
      {"certificate days null", json_reply(status_with({{"sslDaysRemaining", nullptr}})), Level::ok, "passing"},
      {"negative fraction floors", json_reply(status_with({{"sslDaysRemaining", -0.5}})), Level::ok,
       "passing · certificate -1 days left"},
      {"past the 64-bit range", json_reply(status_with({{"sslDaysRemaining", 1e300}})), Level::ok,
       "passing · certificate 9223372036854775807 days left"},
      {"below the 64-bit range", json_reply(status_with({{"sslDaysRemaining", -1e300}})), Level::ok,
       "passing · certificate -9223372036854775808 days left"},
      {"flag null", json_reply(status_with({{"hasErrors", nullptr}})), Level::unknown, "unexpected Checkly response"},
      {"flag as text", json_reply(status_with({{"hasFailures", "true"}})), Level::unknown,
       "unexpected Checkly response"},
      {"no checkId", json_reply(R"({"name":"API","hasFailures":false})"), Level::unknown,
       "unexpected Checkly response"},
      {"days as text", json_reply(status_with({{"sslDaysRemaining", "12"}})), Level::unknown,
       "unexpected Checkly response"},
      {"member twice", json_reply(R"({"name":"API","checkId":"c1","hasFailures":false,"hasFailures":true})"),
       Level::unknown, "unexpected Checkly response"},
      {"second value", json_reply(R"({"name":"API","checkId":"c1"} {})"), Level::unknown,
       "unexpected Checkly response"},
      {"a list", json_reply(read_fixture("checkly/check_statuses.json")), Level::unknown,
       "unexpected Checkly response"},
      {"empty body", json_reply(""), Level::unknown, "unexpected Checkly response"},
      {"401", json_reply(R"({"statusCode":401,"error":"Unauthorized"})", 401), Level::unknown,
       "Checkly rejected the credentials"},
      {"403", json_reply("{}", 403), Level::unknown, "the Checkly credentials aren't allowed to read that"},
      {"404", json_reply(R"({"statusCode":404,"error":"Not Found"})", 404), Level::unknown,
       "Checkly doesn't know that, it may have been deleted"},
      {"429", json_reply("{}", 429), Level::unknown, "Checkly is rate limiting quorvel"},
      {"500", json_reply("{}", 500), Level::unknown, "Checkly API 500"},
  };
  for (const auto& c : cases) {
    // Each case serves its reply at status_path before the check runs.
    server.on("GET", status_path, c.reply);
    expect_outcome(check(), with_url(c, link));
  }
}

// The status is read with a plain GET: no query, an empty body, the bearer token and the account
// header.
TEST_F(Checkly, AsksForTheCheckStatusWithTokenAndAccount) {
  server.on("GET", status_path, json_reply(read_fixture("checkly/check_status.json")));
  ASSERT_TRUE(check());
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  expect_get(seen[0], {status_path, "", "Bearer cu_secret"});
  EXPECT_EQ(seen[0].header("X-Checkly-Account"), "acc-42");
  EXPECT_EQ(seen[0].body, "");
}

// An account id with "\r" or "\n" gives "Checkly unreachable" with the link kept, and no request
// is sent.
TEST_F(Checkly, AnAccountIdWithALineBreakSendsNothing) {
  for (const char* account_id : {"acc-42\r\nX-Injected: 1", "acc-42\n", "acc\r42"}) {
    const auto outcome = check({{"account_id", account_id}});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->level, Level::unknown);
    EXPECT_EQ(outcome->detail, "Checkly unreachable");
    EXPECT_EQ(outcome->url, link);
  }
  EXPECT_TRUE(server.requests().empty());
}

// account_id is checked before check_id; blank, whitespace-only, non-text or empty values count as
// missing, and nothing is sent.
TEST_F(Checkly, MissingSettingsEndTheCheckInTheirOrder) {
  const struct {
    Settings account;
    Settings service;
    std::string text;
  } cases[] = {
      {{}, {}, "account_id is missing"},
      {{{"account_id", " \t"}}, {{"check_id", "c1"}}, "account_id is missing"},
      {{{"account_id", 42}}, {{"check_id", "c1"}}, "account_id is missing"},
      {{{"account_id", "acc"}}, {}, "check_id is missing"},
      {{{"account_id", "acc"}}, {{"check_id", ""}}, "check_id is missing"},
  };
  for (const auto& c : cases) {
    const auto outcome = check(c.account, c.service);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), c.text);
  }
  EXPECT_TRUE(server.requests().empty());
}

// The deleted token gives an outcome, not an error, and unlike Buildkite it keeps the link.
TEST_F(Checkly, WithoutATokenTheOutcomeKeepsTheLink) {
  (void)tokens.delete_secret("checkly-1");
  const auto outcome = check();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->level, Level::unknown);
  EXPECT_EQ(outcome->detail, R"(no token "checkly-1" in keychain)");
  EXPECT_EQ(outcome->url, link);
  EXPECT_TRUE(server.requests().empty());
}

// Rows follow Checkly's order with repeats kept; any entry without checkId fails the whole
// listing.
TEST_F(Checkly, ListsOneRowPerCheckInCheckslysOrder) {
  const RemoteCase cases[] = {
      {"documented", json_reply(read_fixture("checkly/check_statuses.json")),
       R"([{"id":"5f1d4c7e-2b4a-4d3e-9a51-7c2e0f6b8d13","name":"API health","environment_id":null,)"
       R"("environment_name":null},{"id":"0b8e6a52-91c4-4f07-a3d2-5e6f7a8b9c0d","name":"Checkout flow",)"
       R"("environment_id":null,"environment_name":null}])"},
      {"repeated and unsorted kept", json_reply(R"([{"name":"b","checkId":"2"},{"name":"a","checkId":"2"}])"),
       R"([{"id":"2","name":"b","environment_id":null,"environment_name":null},)"
       R"({"id":"2","name":"a","environment_id":null,"environment_name":null}])"},
      {"no checks", json_reply("[]"), "[]"},
      {"an object, not a list", json_reply(read_fixture("checkly/check_status.json")),
       "error: unexpected Checkly response"},
      {"one entry unreadable", json_reply(R"([{"name":"a","checkId":"1"},{"name":"b"}])"),
       "error: unexpected Checkly response"},
      {"rejected", json_reply("{}", 401), "error: Checkly rejected the credentials"},
      {"no such account", json_reply("{}", 404), "error: Checkly doesn't know that, it may have been deleted"},
  };
  for (const auto& c : cases) {
    serve(server, c.replies, statuses_path);
    EXPECT_EQ(list(), c.answer) << c.name;
  }
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), std::size(cases));
  expect_get(seen[0], {statuses_path, "", "Bearer cu_secret"});
  EXPECT_EQ(seen[0].header("X-Checkly-Account"), "acc-42");
}

// Discovery succeeds even with no checks, proving only that token and account work; the
// candidate's key is the id as typed, blanks included, and its name is always "Checkly".
TEST_F(Checkly, DiscoveryProvesTokenAndAccountAndKeysTheTypedId) {
  const RemoteCase cases[] = {
      {"documented", json_reply(read_fixture("checkly/check_statuses.json")),
       R"([{"key":" acc-42 ","name":"Checkly"}])"},
      {"no checks", json_reply("[]"), R"([{"key":" acc-42 ","name":"Checkly"}])"},
      {"an object, not a list", json_reply("{}"), "error: unexpected Checkly response"},
      {"rejected", json_reply("{}", 401), "error: Checkly rejected the credentials"},
      {"forbidden", json_reply("{}", 403), "error: the Checkly credentials aren't allowed to read that"},
  };
  for (const auto& c : cases) {
    serve(server, c.replies, statuses_path);
    EXPECT_EQ(discover(), c.answer) << c.name;
  }
  // The header is sent trimmed, "acc-42", though the typed id has blanks.
  const auto seen = server.requests_to(statuses_path);
  ASSERT_EQ(seen.size(), std::size(cases));
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer pasted");
  EXPECT_EQ(seen[0].header("X-Checkly-Account"), "acc-42");
}

// The line-break guard applies to the listing and the discovery too, so neither sends a request.
TEST_F(Checkly, ListingAndDiscoverySendNothingWithALineBreakInTheAccountId) {
  EXPECT_EQ(list("acc-42\r\nX-Injected: 1"), "error: Checkly unreachable");
  EXPECT_EQ(discover("acc-42\n"), "error: Checkly unreachable");
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
