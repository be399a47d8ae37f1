#include "providers/railway.hpp"

#include <gtest/gtest.h>

#include "check_harness.hpp"
#include "fixtures.hpp"
#include "http_settings.hpp"
#include "replay_server.hpp"

namespace {

constexpr const char* graphql_path = "/railway/graphql/v2";
constexpr const char* link = "https://railway.com/project/proj-7f3a/service/svc-19c2?environmentId=env-a04e";
constexpr const char* token = "5f0c6d2e-8b1a-4c3e-9d7f-2a6b8e4c1d09";

Account railway_account() { return Account{"railway-1", "Shop", "railway", {{"project_id", "proj-7f3a"}}}; }
Service api_service() {
  return Service{"API", "", "railway", "railway-1", {{"environment_id", "env-a04e"}, {"service_id", "svc-19c2"}}};
}

// A reply whose deployments list holds one edge per status word.
Reply deployments(std::initializer_list<const char*> statuses) {
  std::string edges;
  for (const char* status : statuses) {
    if (!edges.empty()) edges += ",";
    edges += std::string(R"({"node":{"status":")") + status + R"("}})";
  }
  return json_reply(R"({"data":{"deployments":{"edges":[)" + edges + "]}}}");
}

struct RailwayCheck : testing::Test {
  RailwayCheck() {
    harness.hosts = with_api_base(default_hosts(), server.base_url());
    (void)harness.tokens.store_secret("railway-1", token);
  }
  Result<CheckOutcome> check(const Service& service = api_service(), const Account& account = railway_account()) {
    return harness.run(check_service(harness.context, service, &account));
  }

  ReplayServer server;
  CheckHarness harness{short_limit()};
};

TEST_F(RailwayCheck, RepliesGiveLevelDetailAndTheDashboardLink) {
  const struct {
    const char* what;
    Reply reply;
    Level level;
    std::string detail;
  } cases[] = {
      {"documented reply", json_reply(read_fixture("railway/latest_deployment.json")), Level::ok, "success"},
      {"sleeping", deployments({"SLEEPING"}), Level::ok, "sleeping"},
      {"queued", deployments({"QUEUED"}), Level::running, "queued"},
      {"initializing", deployments({"INITIALIZING"}), Level::running, "initializing"},
      {"building", deployments({"BUILDING"}), Level::running, "building"},
      {"deploying", deployments({"DEPLOYING"}), Level::running, "deploying"},
      {"waiting", deployments({"WAITING"}), Level::warn, "waiting"},
      {"underscores stay", deployments({"NEEDS_APPROVAL"}), Level::warn, "needs_approval"},
      {"failed", deployments({"FAILED"}), Level::fail, "failed"},
      {"crashed", deployments({"CRASHED"}), Level::fail, "crashed"},
      {"word outside the table", deployments({"REMOVED"}), Level::unknown, "removed"},
      {"lower case is not the word", deployments({"success"}), Level::unknown, "success"},
      {"only the first edge counts", deployments({"FAILED", "SUCCESS"}), Level::fail, "failed"},
      {"no deployments", deployments({}), Level::unknown, "no deployments yet"},
      {"documented extra members",
       json_reply(R"({"data":{"deployments":{"edges":[{"node":{"id":"d-1","status":"BUILDING","createdAt":"2024-05-01T10:00:00.000Z"}}]}},"extensions":{}})"),
       Level::running, "building"},
      {"errors with null data", json_reply(read_fixture("railway/not_authorized.json")), Level::unknown,
       "Railway: Not Authorized"},
      {"errors win over data",
       json_reply(R"({"data":{"deployments":{"edges":[{"node":{"status":"SUCCESS"}}]}},"errors":[{"message":"first"},{"message":"second"}]})"),
       Level::unknown, "Railway: first"},
      {"errors null", json_reply(R"({"errors":null,"data":{"deployments":{"edges":[{"node":{"status":"SUCCESS"}}]}}})"),
       Level::ok, "success"},
      {"errors empty, no data", json_reply(R"({"errors":[]})"), Level::unknown, "Railway returned no data"},
      {"errors empty, data null", json_reply(R"({"errors":[],"data":null})"), Level::unknown,
       "Railway returned no data"},
      {"empty object", json_reply("{}"), Level::unknown, "Railway returned no data"},
      {"error without message",
       json_reply(R"({"data":{"deployments":{"edges":[]}},"errors":[{"extensions":{"code":"X"}}]})"), Level::unknown,
       "unexpected Railway response"},
      {"message not a string", json_reply(R"({"errors":[{"message":7}]})"), Level::unknown,
       "unexpected Railway response"},
      {"errors not a list", json_reply(R"({"errors":{"message":"x"}})"), Level::unknown,
       "unexpected Railway response"},
      {"node without status", json_reply(R"({"data":{"deployments":{"edges":[{"node":{"id":"d-1"}}]}}})"),
       Level::unknown, "unexpected Railway response"},
      {"status a number", json_reply(R"({"data":{"deployments":{"edges":[{"node":{"status":3}}]}}})"),
       Level::unknown, "unexpected Railway response"},
      {"edge without node", json_reply(R"({"data":{"deployments":{"edges":[{}]}}})"), Level::unknown,
       "unexpected Railway response"},
      {"edges null", json_reply(R"({"data":{"deployments":{"edges":null}}})"), Level::unknown,
       "unexpected Railway response"},
      {"deployments null", json_reply(R"({"data":{"deployments":null}})"), Level::unknown,
       "unexpected Railway response"},
      {"member twice", json_reply(R"({"data":{"deployments":{"edges":[{"node":{"status":"SUCCESS","status":"FAILED"}}]}}})"),
       Level::unknown, "unexpected Railway response"},
      {"second value after the reply", json_reply(R"({"data":null} {})"), Level::unknown,
       "unexpected Railway response"},
      {"empty array", json_reply("[]"), Level::unknown, "unexpected Railway response"},
      {"not JSON", Reply{200, {{"Content-Type", "text/html"}}, "<html>Bad gateway</html>"}, Level::unknown,
       "unexpected Railway response"},
      {"empty body", json_reply(""), Level::unknown, "unexpected Railway response"},
      {"401 has no text of its own", json_reply(R"({"errors":[{"message":"Not Authorized"}]})", 401),
       Level::unknown, "Railway API 401"},
      {"403", json_reply("{}", 403), Level::unknown, "Railway API 403"},
      {"404", json_reply("{}", 404), Level::unknown, "Railway API 404"},
      {"429", json_reply("{}", 429), Level::unknown, "Railway API 429"},
      {"503", json_reply("{}", 503), Level::unknown, "Railway API 503"},
      {"no answer", Reply{200, {}, "", {}, ReplyFault::reset}, Level::unknown, "Railway unreachable"},
      {"body never ends", Reply{200, {}, R"({"data":null})", {}, ReplyFault::stall}, Level::unknown,
       "unexpected Railway response"},
  };
  for (const auto& c : cases) {
    server.on("POST", graphql_path, c.reply);
    const auto outcome = check();
    ASSERT_TRUE(outcome) << c.what << ": " << outcome.error();
    EXPECT_EQ(outcome->level, c.level) << c.what;
    EXPECT_EQ(outcome->detail, c.detail) << c.what;
    EXPECT_EQ(outcome->url, link) << c.what;
  }
}

TEST_F(RailwayCheck, PostsTheLatestDeploymentQueryWithTheProjectToken) {
  server.on("POST", graphql_path, json_reply(read_fixture("railway/latest_deployment.json")));
  ASSERT_TRUE(check());
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, graphql_path);
  EXPECT_EQ(seen[0].query, "");
  EXPECT_EQ(seen[0].header("Project-Access-Token"), token);
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].header("Authorization"), std::nullopt);
  EXPECT_NE(seen[0].header("Accept"), "application/json");
  EXPECT_EQ(seen[0].body,
            R"({"query":"query latest($input: DeploymentListInput!) { deployments(input: $input, first: 1) { edges { node { status } } } }",)"
            R"("variables":{"input":{"projectId":"proj-7f3a","environmentId":"env-a04e","serviceId":"svc-19c2"}}})");
}

TEST_F(RailwayCheck, SettingsAreSentAsStored) {
  Account account = railway_account();
  account.settings["project_id"] = " proj \"7f3a\" ";
  server.on("POST", graphql_path, json_reply(read_fixture("railway/latest_deployment.json")));
  const auto outcome = check(api_service(), account);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->url, "https://railway.com/project/ proj \"7f3a\" /service/svc-19c2?environmentId=env-a04e");
  const auto sent = parse_strict(server.requests().at(0).body);
  ASSERT_TRUE(sent);
  EXPECT_EQ((*sent)["variables"]["input"]["projectId"], " proj \"7f3a\" ");
}

TEST_F(RailwayCheck, MissingSettingsEndTheCheckInTheirOrder) {
  const struct {
    Settings account;
    Settings service;
    std::string text;
  } cases[] = {
      {{}, {}, "project_id is missing"},
      {{{"project_id", "\t"}}, api_service().settings, "project_id is missing"},
      {{{"project_id", "p"}}, {}, "environment_id is missing"},
      {{{"project_id", "p"}}, {{"environment_id", 5}, {"service_id", "s"}}, "environment_id is missing"},
      {{{"project_id", "p"}}, {{"environment_id", "e"}}, "service_id is missing"},
  };
  for (const auto& c : cases) {
    Account account = railway_account();
    account.settings = c.account;
    Service service = api_service();
    service.settings = c.service;
    const auto outcome = check(service, account);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), c.text);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(RailwayCheck, TokenFailuresKeepTheLinkAndSendNothing) {
  Account without_token = railway_account();
  without_token.id = "railway-2";
  Account broken_token = railway_account();
  broken_token.id = "railway-3";
  (void)harness.tokens.store_secret("railway-3", "5f0c6d2e\r\nX-Injected: 1");
  const std::pair<Account, std::string> cases[] = {
      {without_token, "no token \"railway-2\" in keychain"},
      {broken_token, "Railway unreachable"},
  };
  for (const auto& [account, text] : cases) {
    const auto outcome = check(api_service(), account);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->level, Level::unknown);
    EXPECT_EQ(outcome->detail, text);
    EXPECT_EQ(outcome->url, link);
  }
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
