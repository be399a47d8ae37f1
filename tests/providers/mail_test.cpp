/*
 * Drives the Postmark and Resend delivery checks through a replay server and a fixed clock,
 * judging the share of bounced or reported emails and the discovery call that proves a pasted
 * token. The Mail fixture owns one account whose kind each test sets before calling, so check,
 * outcome and discover all reuse the same stored token, server and clock. Parameterised suites
 * pick the kind from the first word of each case name, and that word decides both the route served
 * and the link the outcome must carry. Separate tests pin the exact request each kind sends and
 * how Postmark counts back seven calendar days.
 */
#include "providers/postmark.hpp"
#include "providers/resend.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "fixtures.hpp"
#include "provider_rig.hpp"
#include "remote_cases.hpp"
#include "replay_server.hpp"

using namespace std::chrono;
using namespace std::chrono_literals;
using namespace provider_tests;

namespace {

// The link every Postmark outcome is expected to carry, failures and a missing token included.
const std::string postmark_link = "https://account.postmarkapp.com/servers";
const std::string resend_link = "https://resend.com/emails";

// Seconds since the Unix epoch at a UTC date and time: sys_days counts whole days, adding the time
// of day gives a seconds-precision point, and count() reads it out, so March 3 at 12h is noon UTC
// that day.
std::int64_t unix_at(year_month_day date, seconds time_of_day) {
  return (sys_days{date} + time_of_day).time_since_epoch().count();
}

// A Resend email list: `count` emails per event word; "" leaves last_event out, "null"
// writes it as null.
std::string emails_with(const std::vector<std::pair<std::string, int>>& events) {
  // Ids follow data.size(), so they keep counting across groups: {{"bounced", 2}, {"delivered",
  // 1}} gives e0 and e1 bounced and e2 delivered.
  json data = json::array();
  for (const auto& [event, count] : events) {
    for (int i = 0; i < count; ++i) {
      json email{{"id", "e" + std::to_string(data.size())}, {"to", {"ada@example.com"}}, {"subject", "Hi"}};
      // Only the word "null" writes a JSON null; any other non-empty word is written as text,
      // including words the check ignores.
      if (event == "null") email["last_event"] = nullptr;
      else if (!event.empty()) email["last_event"] = event;
      data.push_back(email);
    }
  }
  // has_more is false, so the list reads as complete.
  return json{{"object", "list"}, {"has_more", false}, {"data", data}}.dump();
}

// One account id serves both kinds; each call sets the kind it tests.
class Mail : public testing::Test, public ProviderRig {
 protected:
  // The rig's token for mail-1 is "server-token", which the request tests expect in the headers;
  // the clock sits at noon UTC, so the Postmark week starts seven calendar days before that day.
  Mail() : ProviderRig({"mail-1", "Mail", "postmark", {}}, "server-token") {
    clock.now = unix_at(2025y / March / 3, 12h);
  }
  // Builds a service of the given kind on the shared account with metric set to delivery and
  // returns the raw result, so failing cases can still be inspected.
  Result<CheckOutcome> outcome(const std::string& kind) {
    return ProviderRig::check({"Delivery", "p", kind, account.id, {{"metric", "delivery"}}});
  }
  // Records a failure if the check ends in an error but still returns a default outcome, letting
  // the test go on to its other expectations.
  CheckOutcome check(const std::string& kind) {
    auto result = outcome(kind);
    EXPECT_TRUE(result.ok());
    return result ? *result : CheckOutcome{};
  }
  // Sets the account's kind first because one account serves both providers; the pasted key, not
  // the stored token, goes into the request, and as_text turns the answer into JSON text or an
  // "error: " line.
  std::string discover(const std::string& kind) {
    account.kind = kind;
    return as_text(find(RemoteInput{{}, "pasted-key"}));
  }
};

// The kind a case is about: its name begins with it ("postmark_…", "resend_…").
std::string kind_of(const std::string& case_name) { return case_name.substr(0, case_name.find('_')); }

class MailCheck : public Mail, public testing::WithParamInterface<OutcomeCase> {};

// A "postmark" prefix selects the stats route and the Postmark link; any other prefix selects the
// Resend ones.
TEST_P(MailCheck, JudgesTheShareOfBadEmails) {
  const std::string kind = kind_of(GetParam().name);
  const bool postmark = kind == "postmark";
  server.on("GET", postmark ? "/postmark/stats/outbound" : "/resend/emails", GetParam().reply);
  expect_outcome(outcome(kind), with_url(GetParam(), postmark ? postmark_link : resend_link));
}

// Postmark's share is (Bounced + SpamComplaints) / Sent and needs at least 20 sent: 1 of 20 is
// 5.0% and warns, 2 of 20 is 10.0% and fails, 49 of 1000 is 4.9% and passes. The level comes from
// the exact share, so 124 of 2500 is 4.96%, shown as 5.0% yet ok. Missing counters count as zero,
// but null, negative, fractional, text or repeated counters make the reply unexpected. For Resend
// only the exact words bounced, complained, failed and suppressed count against the total;
// delivery_delayed, other casing and absent or null events only add to the total.
INSTANTIATE_TEST_SUITE_P(
    Replies, MailCheck,
    testing::Values(
        OutcomeCase{"postmark_documented_reply", json_reply(read_fixture("postmark/outbound_stats.json")), Level::ok,
                    "4.6% bounced or reported of 240 emails this week"},
        OutcomeCase{"postmark_nineteen_is_too_few", json_reply(R"({"Sent":19,"Bounced":19,"SpamComplaints":5})"),
                    Level::ok, "only 19 emails, too few to judge this week"},
        OutcomeCase{"postmark_five_percent_warns", json_reply(R"({"Sent":20,"Bounced":1,"SpamComplaints":0})"),
                    Level::warn, "5.0% bounced or reported of 20 emails this week"},
        OutcomeCase{"postmark_ten_percent_fails", json_reply(R"({"Sent":20,"Bounced":1,"SpamComplaints":1})"),
                    Level::fail, "10.0% bounced or reported of 20 emails this week"},
        OutcomeCase{"postmark_just_under_five", json_reply(R"({"Sent":1000,"Bounced":40,"SpamComplaints":9})"),
                    Level::ok, "4.9% bounced or reported of 1000 emails this week"},
        OutcomeCase{"postmark_level_from_the_exact_share", json_reply(R"({"Sent":2500,"Bounced":124})"), Level::ok,
                    "5.0% bounced or reported of 2500 emails this week"},
        OutcomeCase{"postmark_missing_counters_are_zero", json_reply("{}"), Level::ok,
                    "only 0 emails, too few to judge this week"},
        OutcomeCase{"postmark_null_counter", json_reply(R"({"Sent":null})"), Level::unknown,
                    "unexpected Postmark response"},
        OutcomeCase{"postmark_negative_counter", json_reply(R"({"Sent":100,"Bounced":-1})"), Level::unknown,
                    "unexpected Postmark response"},
        OutcomeCase{"postmark_fractional_counter", json_reply(R"({"Sent":100.5})"), Level::unknown,
                    "unexpected Postmark response"},
        OutcomeCase{"postmark_counter_as_text", json_reply(R"({"Sent":"100"})"), Level::unknown,
                    "unexpected Postmark response"},
        OutcomeCase{"postmark_counter_twice", json_reply(R"({"Sent":100,"Sent":100})"), Level::unknown,
                    "unexpected Postmark response"},
        OutcomeCase{"postmark_not_an_object", json_reply("[]"), Level::unknown, "unexpected Postmark response"},
        OutcomeCase{"postmark_rejected", Reply{401, {}, R"({"ErrorCode":10,"Message":"Bad or missing API token"})"},
                    Level::unknown, "Postmark rejected the credentials"},
        OutcomeCase{"postmark_server_error", Reply{500, {}, "{}"}, Level::unknown, "Postmark API 500"},
        OutcomeCase{"resend_documented_reply", json_reply(read_fixture("resend/emails.json")), Level::ok,
                    "only 2 emails, too few to judge recently"},
        OutcomeCase{"resend_no_emails", json_reply(emails_with({})), Level::ok,
                    "only 0 emails, too few to judge recently"},
        OutcomeCase{
            "resend_five_percent_warns",
            json_reply(emails_with({{"bounced", 4}, {"complained", 1}, {"delivery_delayed", 2}, {"delivered", 93}})),
            Level::warn, "5.0% bounced or failed of 100 emails recently"},
        OutcomeCase{"resend_ten_percent_fails",
                    json_reply(emails_with({{"failed", 1}, {"suppressed", 1}, {"opened", 18}})), Level::fail,
                    "10.0% bounced or failed of 20 emails recently"},
        OutcomeCase{"resend_other_words_never_count",
                    json_reply(emails_with({{"Bounced", 5}, {"", 5}, {"null", 5}, {"clicked", 5}})), Level::ok,
                    "0.0% bounced or failed of 20 emails recently"},
        OutcomeCase{"resend_no_data", json_reply(R"({"object":"list"})"), Level::unknown, "unexpected Resend response"},
        OutcomeCase{"resend_event_not_text", json_reply(R"({"data":[{"last_event":5}]})"), Level::unknown,
                    "unexpected Resend response"},
        OutcomeCase{"resend_email_not_an_object", json_reply(R"({"data":["x"]})"), Level::unknown,
                    "unexpected Resend response"},
        OutcomeCase{"resend_rejected", Reply{401, {}, R"({"statusCode":401,"name":"missing_api_key"})"}, Level::unknown,
                    "Resend rejected the credentials"},
        OutcomeCase{"resend_rate_limited", Reply{429, {}, "{}"}, Level::unknown, "Resend is rate limiting quorvel"}),
    [](const auto& info) { return info.param.name; });

// The fromdate query is seven days back from the fixed clock; the token goes only in Postmark's
// own header, never in Authorization.
TEST_F(Mail, PostmarkAsksForTheLastSevenDaysWithTheServerToken) {
  server.on("GET", "/postmark/stats/outbound", json_reply("{}"));
  check("postmark");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/postmark/stats/outbound");
  EXPECT_EQ(requests[0].query, "fromdate=2025-02-24");
  EXPECT_EQ(requests[0].header("X-Postmark-Server-Token"), "server-token");
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
  EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
}

// Resend asks for the latest hundred emails, with the stored token sent as a Bearer credential.
TEST_F(Mail, ResendAsksForTheLatestHundredWithTheKey) {
  server.on("GET", "/resend/emails", json_reply(emails_with({})));
  check("resend");
  expect_only_get(server, {"/resend/emails", "limit=100", "Bearer server-token"});
}

// Without a stored token both kinds end as unknown yet keep their own link, and no request reaches
// the server.
TEST_F(Mail, AMissingTokenKeepsTheLink) {
  (void)tokens.delete_secret("mail-1");
  for (const auto& [kind, link] : {std::pair{"postmark", postmark_link}, std::pair{"resend", resend_link}}) {
    const auto outcome = check(kind);
    EXPECT_EQ(level_word(outcome.level), "unknown");
    EXPECT_EQ(outcome.detail, R"(no token "mail-1" in keychain)");
    EXPECT_EQ(outcome.url, link);
  }
  EXPECT_TRUE(server.requests().empty());
}

// A fixed instant and the fromdate string Postmark should be given for it.
struct DateCase {
  std::string name;
  std::int64_t now;
  std::string from;
};

class PostmarkFromDate : public testing::TestWithParam<DateCase> {};

// Only the clock feeds from_date, so no rig or server is needed.
TEST_P(PostmarkFromDate, CountsSevenCalendarDaysBackInUtc) {
  FakeClock clock;
  clock.now = GetParam().now;
  EXPECT_EQ(postmark::from_date(clock), GetParam().from);
}

// The date moves back by calendar days in UTC: in a leap year the 29th of February makes the start
// one day later than in the year before, a January day reaches back into December, and every
// second of a day gives the same date until midnight moves it on by one.
INSTANTIATE_TEST_SUITE_P(
    Dates, PostmarkFromDate,
    testing::Values(DateCase{"across_february", unix_at(2025y / March / 3, 0s), "2025-02-24"},
                    DateCase{"leap_year", unix_at(2024y / March / 3, 12h), "2024-02-25"},
                    DateCase{"across_the_year", unix_at(2026y / January / 5, 6h), "2025-12-29"},
                    DateCase{"last_second_of_the_day", unix_at(2025y / March / 3, 23h + 59min + 59s), "2025-02-24"},
                    DateCase{"first_second_of_the_next", unix_at(2025y / March / 4, 0s), "2025-02-25"}),
    [](const auto& info) { return info.param.name; });

class MailDiscovery : public Mail, public testing::WithParamInterface<RemoteCase> {};

// Discovery reads the Postmark server, or for Resend the emails list, to prove the token.
TEST_P(MailDiscovery, ProvesTheTokenAndOffersOneCandidate) {
  const std::string kind = kind_of(GetParam().name);
  serve(server, GetParam().replies, kind == "postmark" ? "/postmark/server" : "/resend/emails");
  EXPECT_EQ(discover(kind), GetParam().answer);
}

// The single candidate always has an empty key; Postmark names it after the server's Name, kept
// even when empty, and fails when Name is absent or null, while Resend's candidate is just
// "Resend" even if no email was ever sent.
INSTANTIATE_TEST_SUITE_P(
    Replies, MailDiscovery,
    testing::Values(
        RemoteCase{"postmark_server", json_reply(read_fixture("postmark/server.json")),
                   R"([{"key":"","name":"Postmark · Outbound"}])"},
        RemoteCase{"postmark_empty_name", json_reply(R"({"ID":1,"Name":""})"), R"([{"key":"","name":"Postmark · "}])"},
        RemoteCase{"postmark_no_name", json_reply(R"({"ID":1})"), "error: unexpected Postmark response"},
        RemoteCase{"postmark_null_name", json_reply(R"({"Name":null})"), "error: unexpected Postmark response"},
        RemoteCase{"postmark_rejected", Reply{401, {}, "{}"}, "error: Postmark rejected the credentials"},
        RemoteCase{"resend_emails", json_reply(read_fixture("resend/emails.json")), R"([{"key":"","name":"Resend"}])"},
        RemoteCase{"resend_never_sent", json_reply(emails_with({})), R"([{"key":"","name":"Resend"}])"},
        RemoteCase{"resend_no_data", json_reply("{}"), "error: unexpected Resend response"},
        RemoteCase{"resend_rejected", Reply{401, {}, "{}"}, "error: Resend rejected the credentials"}),
    [](const auto& info) { return info.param.name; });

// Both discoveries run against one server, so the two requests arrive in call order; Resend's
// discovery asks for one email where its check asks for a hundred.
TEST_F(Mail, DiscoveryRequestsCarryThePastedToken) {
  server.on("GET", "/postmark/server", json_reply(read_fixture("postmark/server.json")));
  server.on("GET", "/resend/emails", json_reply(emails_with({})));
  discover("postmark");
  discover("resend");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/postmark/server");
  EXPECT_EQ(requests[0].query, "");
  EXPECT_EQ(requests[0].header("X-Postmark-Server-Token"), "pasted-key");
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
  EXPECT_EQ(requests[1].path, "/resend/emails");
  EXPECT_EQ(requests[1].query, "limit=1");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer pasted-key");
}

}  // namespace
