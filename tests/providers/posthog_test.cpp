#include "providers/posthog.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "provider_cases.hpp"
#include "provider_rig.hpp"
#include "remote_cases.hpp"
#include "replay_server.hpp"

using namespace provider_tests;

namespace {

constexpr const char* alert_id = "497f6eca-6276-4993-bfeb-53cbbbba6f08";
const std::string alert_path = std::string("/api/projects/12345/alerts/") + alert_id + "/";
constexpr const char* query_path = "/api/projects/12345/query/";
const std::string unexpected = "unexpected PostHog response";

std::string alert_with(const json& changes) {
  json value = json::parse(read_fixture("posthog/alert.json"));
  for (const auto& [key, member] : changes.items()) value[key] = member;
  return value.dump();
}
std::string counted(const std::string& results) { return R"j({"columns":["count()"],"results":)j" + results + "}"; }

class PostHog : public testing::Test, public ProviderRig {
 protected:
  PostHog() : ProviderRig({"posthog-1", "PostHog", "posthog", {{"project_id", "12345"}}}, "phx_key") {}
  Result<CheckOutcome> check(Settings settings, std::string host = "") {
    const Service service{"Events", "p", "posthog", "posthog-1", std::move(settings)};
    const Account account{"posthog-1",
                          "PostHog",
                          "posthog",
                          {{"host", host.empty() ? server.base_url() + "/" : host}, {"project_id", "12345"}}};
    return ProviderRig::check(service, account);
  }
  std::string link(const char* page) const { return server.base_url() + "/project/12345/" + page; }

  std::string list(const std::string& host) {
    const RemoteInput input{{{"host", host}, {"project_id", "12345"}}, "phx_key"};
    return as_text(ProviderRig::list(input));
  }
  std::string discover(const std::string& host) {
    return as_text(ProviderRig::find(RemoteInput{{{"host", host}}, "phx_pasted"}));
  }
};

TEST_F(PostHog, AlertRepliesGiveLevelDetailAndTheAlertsLink) {
  const OutcomeCase cases[] = {
      {"documented, firing", json_reply(read_fixture("posthog/alert.json")), Level::fail, "firing"},
      {"not firing in capitals", json_reply(alert_with({{"state", "NOT FIRING"}})), Level::ok, "not firing"},
      {"errored", json_reply(alert_with({{"state", "Errored"}})), Level::warn, "the alert itself errored"},
      {"snoozed", json_reply(alert_with({{"state", "Snoozed"}})), Level::unknown, "snoozed"},
      {"other state lower-cased", json_reply(alert_with({{"state", "Pending"}})), Level::unknown, "pending"},
      {"state empty", json_reply(alert_with({{"state", ""}})), Level::unknown, "no state yet"},
      {"state null", json_reply(alert_with({{"state", nullptr}})), Level::unknown, "no state yet"},
      {"disabled whatever the state", json_reply(alert_with({{"enabled", false}})), Level::unknown, "disabled"},
      {"enabled absent", json_reply(R"({"state":"Firing"})"), Level::fail, "firing"},
      {"empty object", json_reply("{}"), Level::unknown, "no state yet"},
      {"enabled null", json_reply(alert_with({{"enabled", nullptr}})), Level::unknown, unexpected},
      {"state as a number", json_reply(alert_with({{"state", 3}})), Level::unknown, unexpected},
      {"a list", json_reply("[]"), Level::unknown, unexpected},
      {"second value", json_reply(R"({"state":"Firing"} 1)"), Level::unknown, unexpected},
      {"401", json_reply(R"({"type":"authentication_error"})", 401), Level::unknown, "PostHog rejected the API key"},
      {"403", json_reply("{}", 403), Level::unknown, "the API key needs the alert:read scope"},
      {"404", json_reply(R"({"type":"invalid_request","code":"not_found"})", 404), Level::unknown,
       "PostHog doesn't know that project"},
      {"429", json_reply("{}", 429), Level::unknown, "PostHog API 429"},
      {"500", json_reply("{}", 500), Level::unknown, "PostHog API 500"},
  };
  for (const auto& c : cases) {
    server.on("GET", alert_path, c.reply);
    expect_outcome(check({{"alert_id", alert_id}}), with_url(c, link("alerts")));
  }
}

TEST_F(PostHog, EventRepliesGiveLevelDetailAndTheExploreLink) {
  const struct {
    const char* name;
    Settings settings;
    Reply reply;
    Level level;
    std::string detail;
  } cases[] = {
      {"documented, default window",
       {},
       json_reply(read_fixture("posthog/query.json")),
       Level::ok,
       "42 events in the last 6 h"},
      {"none in a day", {{"minutes", 1440}}, json_reply(counted("[[0]]")), Level::fail, "no events in the last day"},
      {"none in three days",
       {{"minutes", 4320}},
       json_reply(counted("[[0]]")),
       Level::fail,
       "no events in the last 3 days"},
      {"minutes", {{"minutes", 90}}, json_reply(counted("[[7]]")), Level::ok, "7 events in the last 90 min"},
      {"an hour", {{"minutes", 60}}, json_reply(counted("[[1,\"x\"]]")), Level::ok, "1 events in the last 1 h"},
      {"zero minutes is one", {{"minutes", 0}}, json_reply(counted("[[3]]")), Level::ok, "3 events in the last 1 min"},
      {"minutes as text", {{"minutes", "30"}}, json_reply(counted("[[3]]")), Level::ok, "3 events in the last 6 h"},
      {"minutes with a fraction",
       {{"minutes", 30.5}},
       json_reply(counted("[[3]]")),
       Level::ok,
       "3 events in the last 6 h"},
      {"blank alert id", {{"alert_id", " "}}, json_reply(counted("[[3]]")), Level::ok, "3 events in the last 6 h"},
      {"no rows", {}, json_reply(counted("[]")), Level::unknown, unexpected},
      {"empty row", {}, json_reply(counted("[[]]")), Level::unknown, unexpected},
      {"null count", {}, json_reply(counted("[[null]]")), Level::unknown, unexpected},
      {"negative count", {}, json_reply(counted("[[-1]]")), Level::unknown, unexpected},
      {"fraction count", {}, json_reply(counted("[[1.5]]")), Level::unknown, unexpected},
      {"exponent count", {}, json_reply(counted("[[1e2]]")), Level::unknown, unexpected},
      {"text count", {}, json_reply(counted("[[\"42\"]]")), Level::unknown, unexpected},
      {"row not a list", {}, json_reply(counted("[42]")), Level::unknown, unexpected},
      {"no results", {}, json_reply(R"({"columns":[]})"), Level::unknown, unexpected},
      {"results null", {}, json_reply(counted("null")), Level::unknown, unexpected},
      {"403", {}, json_reply("{}", 403), Level::unknown, "the API key needs the query:read scope"},
      {"429", {}, json_reply("{}", 429), Level::unknown, "PostHog API 429"},
  };
  for (const auto& c : cases) {
    server.on("POST", query_path, c.reply);
    expect_outcome(check(c.settings), {c.name, c.reply, c.level, c.detail, link("activity/explore")});
  }
}

TEST_F(PostHog, EventsCheckPostsTheCountQuery) {
  server.on("POST", query_path, json_reply(read_fixture("posthog/query.json")));
  ASSERT_TRUE(check({}, server.base_url() + "//"));
  ASSERT_TRUE(check({{"minutes", 0}}, server.base_url()));
  ASSERT_TRUE(check({{"minutes", 5'000'000'000}}));
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  for (const auto& request : seen) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, query_path);
    EXPECT_EQ(request.query, "");
    EXPECT_EQ(request.header("Authorization"), "Bearer phx_key");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Accept"), std::nullopt);
  }
  const std::string head = R"({"name":"quorvel: events arriving","query":{"kind":"HogQLQuery","query":)"
                           R"("select count() from events where timestamp > now() - interval )";
  EXPECT_EQ(seen[0].body, head + R"(360 minute"}})");
  EXPECT_EQ(seen[1].body, head + R"(1 minute"}})");
  EXPECT_EQ(seen[2].body, head + R"(4294967295 minute"}})");
}

TEST_F(PostHog, AlertCheckGetsTheAlert) {
  server.on("GET", alert_path, json_reply(read_fixture("posthog/alert.json")));
  const auto outcome = check({{"alert_id", alert_id}, {"minutes", 5}}, server.base_url() + "///");
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->url, link("alerts"));
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, alert_path);
  EXPECT_EQ(seen[0].query, "");
  EXPECT_EQ(seen[0].body, "");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer phx_key");
  EXPECT_EQ(seen[0].header("Accept"), std::nullopt);
}

TEST_F(PostHog, MissingSettingsEndTheCheckInTheirOrder) {
  const struct {
    Settings account;
    std::string text;
  } cases[] = {
      {{}, "host is missing"},
      {{{"project_id", "12345"}}, "host is missing"},
      {{{"host", "  "}, {"project_id", "12345"}}, "host is missing"},
      {{{"host", "https://eu.posthog.com"}}, "project_id is missing"},
      {{{"host", "https://eu.posthog.com"}, {"project_id", 12345}}, "project_id is missing"},
      {{{"host", "http://posthog.example"}, {"project_id", "12345"}}, "the host must start with https://"},
  };
  for (const auto& c : cases) {
    const Service service{"Events", "p", "posthog", "posthog-1", {}};
    const Account account{"posthog-1", "PostHog", "posthog", c.account};
    const auto outcome = ProviderRig::check(service, account);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), c.text);
  }
}

TEST_F(PostHog, FailuresBeforeAnAnswerKeepTheLink) {
  auto outcome = check({{"alert_id", alert_id}}, "not an address/");
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->detail, "PostHog unreachable");
  EXPECT_EQ(outcome->url, "not an address/project/12345/alerts");

  (void)tokens.delete_secret("posthog-1");
  outcome = check({});
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->level, Level::unknown);
  EXPECT_EQ(outcome->detail, R"(no token "posthog-1" in keychain)");
  EXPECT_EQ(outcome->url, link("activity/explore"));
  EXPECT_TRUE(server.requests().empty());
}

constexpr const char* events_row = R"({"id":"events","name":"Events arriving","environment_id":null,)"
                                   R"("environment_name":"Checks that events keep coming in"})";

std::string alerts_page(const std::string& results) { return R"({"count":0,"next":null,"results":)" + results + "}"; }

TEST_F(PostHog, ListsTheEventsRowThenTheAlerts) {
  const RemoteCase cases[] = {
      {"documented", json_reply(read_fixture("posthog/alerts.json")),
       std::string("[") + events_row +
           R"(,{"id":"497f6eca-6276-4993-bfeb-53cbbbba6f08","name":"Signups dropped","environment_id":null,)"
           R"("environment_name":"Alert"},{"id":"8a1e2f3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b","name":"Error rate high",)"
           R"("environment_id":null,"environment_name":"Alert"}])"},
      {"whole-number ids in reply order", json_reply(alerts_page(R"([{"id":7,"name":"b"},{"id":12,"name":"a"}])")),
       std::string("[") + events_row + R"(,{"id":"7","name":"b","environment_id":null,"environment_name":"Alert"},)" +
           R"({"id":"12","name":"a","environment_id":null,"environment_name":"Alert"}])"},
      {"id zero", json_reply(alerts_page(R"([{"id":0,"name":"z"}])")),
       std::string("[") + events_row + R"(,{"id":"0","name":"z","environment_id":null,"environment_name":"Alert"}])"},
      {"no alerts", json_reply(alerts_page("[]")), std::string("[") + events_row + "]"},
      {"alert without name", json_reply(alerts_page(R"([{"id":7}])")), "error: " + unexpected},
      {"negative id", json_reply(alerts_page(R"([{"id":-7,"name":"n"}])")), "error: " + unexpected},
      {"fractional id", json_reply(alerts_page(R"([{"id":7.5,"name":"n"}])")), "error: " + unexpected},
      {"no results", json_reply(R"({"count":0})"), "error: " + unexpected},
      {"forbidden", json_reply("{}", 403), "error: the API key needs the alert:read scope"},
      {"no such project", json_reply("{}", 404), "error: PostHog doesn't know that project"},
      {"rate limited", json_reply("{}", 429), "error: PostHog API 429"},
      {"server error", json_reply("{}", 500), "error: PostHog API 500"},
  };
  for (const auto& c : cases) {
    serve(server, c.replies, "/api/projects/12345/alerts/");
    EXPECT_EQ(list(server.base_url() + "//"), c.answer) << c.name;
  }
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), std::size(cases));
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/api/projects/12345/alerts/");
  EXPECT_EQ(seen[0].query, "limit=100");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer phx_key");
  EXPECT_EQ(seen[0].header("Accept"), std::nullopt);
}

TEST_F(PostHog, DiscoveryListsTheProjectsTheKeyCanRead) {
  const RemoteCase cases[] = {
      {"documented", json_reply(read_fixture("posthog/projects.json")),
       R"([{"key":"12345","name":"Web app"},{"key":"12346","name":"Marketing site"}])"},
      {"none", json_reply(R"({"count":0,"next":null,"previous":null,"results":[]})"), "[]"},
      {"id as text", json_reply(R"({"results":[{"id":"12345","name":"Web app"}]})"), "error: " + unexpected},
      {"rejected", json_reply("{}", 401), "error: PostHog rejected the API key"},
      {"forbidden", json_reply("{}", 403), "error: the API key needs the project:read scope"},
      {"not found", json_reply("{}", 404), "error: PostHog doesn't know that project"},
  };
  for (const auto& c : cases) {
    serve(server, c.replies, "/api/projects/");
    EXPECT_EQ(discover(server.base_url() + "/"), c.answer) << c.name;
  }
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), std::size(cases));
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/api/projects/");
  EXPECT_EQ(seen[0].query, "");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer phx_pasted");
  EXPECT_EQ(seen[0].header("Accept"), std::nullopt);
  EXPECT_EQ(discover("ftp://nowhere"), "error: PostHog unreachable");
}

}  // namespace
