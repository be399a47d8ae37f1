#include "providers/railway.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "provider_cases.hpp"
#include "provider_rig.hpp"
#include "remote_cases.hpp"

using namespace provider_tests;

namespace {

constexpr const char* graphql_path = "/railway/graphql/v2";
constexpr const char* dashboard_link = "https://railway.com/project/proj-7f3a/service/svc-19c2?environmentId=env-a04e";
// The token the rig stores for the account.
constexpr const char* token = "tok";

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

struct RailwayCheck : testing::Test, ProviderRig {
  RailwayCheck() : ProviderRig(railway_account()) {}
  Result<CheckOutcome> check(const Service& service = api_service(), const Account& account = railway_account()) {
    return ProviderRig::check(service, account);
  }
};

TEST_F(RailwayCheck, RepliesGiveLevelDetailAndTheDashboardLink) {
  const OutcomeCase cases[] = {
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
       json_reply(
           R"({"data":{"deployments":{"edges":[{"node":{"id":"d-1","status":"BUILDING","createdAt":"2024-05-01T10:00:00.000Z"}}]}},"extensions":{}})"),
       Level::running, "building"},
      {"errors with null data", json_reply(read_fixture("railway/not_authorized.json")), Level::unknown,
       "Railway: Not Authorized"},
      {"errors win over data",
       json_reply(
           R"({"data":{"deployments":{"edges":[{"node":{"status":"SUCCESS"}}]}},"errors":[{"message":"first"},{"message":"second"}]})"),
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
      {"errors not a list", json_reply(R"({"errors":{"message":"x"}})"), Level::unknown, "unexpected Railway response"},
      {"node without status", json_reply(R"({"data":{"deployments":{"edges":[{"node":{"id":"d-1"}}]}}})"),
       Level::unknown, "unexpected Railway response"},
      {"status a number", json_reply(R"({"data":{"deployments":{"edges":[{"node":{"status":3}}]}}})"), Level::unknown,
       "unexpected Railway response"},
      {"edge without node", json_reply(R"({"data":{"deployments":{"edges":[{}]}}})"), Level::unknown,
       "unexpected Railway response"},
      {"edges null", json_reply(R"({"data":{"deployments":{"edges":null}}})"), Level::unknown,
       "unexpected Railway response"},
      {"deployments null", json_reply(R"({"data":{"deployments":null}})"), Level::unknown,
       "unexpected Railway response"},
      {"member twice",
       json_reply(R"({"data":{"deployments":{"edges":[{"node":{"status":"SUCCESS","status":"FAILED"}}]}}})"),
       Level::unknown, "unexpected Railway response"},
      {"second value after the reply", json_reply(R"({"data":null} {})"), Level::unknown,
       "unexpected Railway response"},
      {"empty array", json_reply("[]"), Level::unknown, "unexpected Railway response"},
      {"envelope as an array", json_reply(R"([{"deployments":{"edges":[{"node":{"status":"SUCCESS"}}]}},null])"),
       Level::ok, "success"},
      {"array envelope with an error array", json_reply(R"([null,[["Not Authorized"]]])"), Level::unknown,
       "Railway: Not Authorized"},
      {"array envelope one value short", json_reply(R"([{"deployments":{"edges":[]}}])"), Level::unknown,
       "unexpected Railway response"},
      {"not JSON", Reply{200, {{"Content-Type", "text/html"}}, "<html>Bad gateway</html>"}, Level::unknown,
       "unexpected Railway response"},
      {"empty body", json_reply(""), Level::unknown, "unexpected Railway response"},
      {"401 has no text of its own", json_reply(R"({"errors":[{"message":"Not Authorized"}]})", 401), Level::unknown,
       "Railway API 401"},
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
    expect_outcome(check(), with_url(c, dashboard_link));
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
  EXPECT_EQ(seen[0].header("Accept"), std::nullopt);
  EXPECT_EQ(
      seen[0].body,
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
  (void)tokens.store_secret("railway-3", "5f0c6d2e\r\nX-Injected: 1");
  const std::pair<Account, std::string> cases[] = {
      {without_token, "no token \"railway-2\" in keychain"},
      {broken_token, "Railway unreachable"},
  };
  for (const auto& [account, text] : cases) {
    const auto outcome = check(api_service(), account);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->level, Level::unknown);
    EXPECT_EQ(outcome->detail, text);
    EXPECT_EQ(outcome->url, dashboard_link);
  }
  EXPECT_TRUE(server.requests().empty());
}

// The listing's reply: `token` is the projectToken member's value (or empty for none);
// services and environments as (id, name) pairs.
using Nodes = std::vector<std::pair<std::string, std::string>>;
Reply project_reply(const std::string& token, const Nodes& services, const Nodes& environments) {
  const auto connection = [](const Nodes& nodes) {
    json edges = json::array();
    for (const auto& [id, name] : nodes) edges.push_back({{"node", {{"id", id}, {"name", name}}}});
    return json{{"edges", edges}};
  };
  json data = {{"project", {{"services", connection(services)}, {"environments", connection(environments)}}}};
  if (!token.empty()) data["projectToken"] = json::parse(token);
  return json_reply(json{{"data", data}}.dump());
}

struct RailwayRemote : RailwayCheck {
  std::string list() { return as_text(ProviderRig::list(RemoteInput{{{"project_id", "proj-7f3a"}}, token})); }
  std::string discover(std::string pasted = token) { return as_text(ProviderRig::discover(pasted, json::object())); }
};

TEST_F(RailwayRemote, ListsEveryServiceWithTheChosenEnvironment) {
  const Nodes two_services = {{"svc-1", "api"}, {"svc-2", "worker"}};
  const RemoteCase cases[] = {
      {"the token's environment first",
       project_reply(R"({"environmentId":"env-s"})", two_services, {{"env-p", "production"}, {"env-s", "staging"}}),
       R"([{"id":"svc-1","name":"api","environment_id":"env-s","environment_name":"staging"},)"
       R"({"id":"svc-2","name":"worker","environment_id":"env-s","environment_name":"staging"}])"},
      {"production without a token environment",
       project_reply("", {{"svc-1", "api"}}, {{"env-d", "dev"}, {"env-p", "production"}}),
       R"([{"id":"svc-1","name":"api","environment_id":"env-p","environment_name":"production"}])"},
      {"production when the token's environment is not listed",
       project_reply(R"({"environmentId":"env-x"})", {{"svc-1", "api"}}, {{"env-d", "dev"}, {"env-p", "production"}}),
       R"([{"id":"svc-1","name":"api","environment_id":"env-p","environment_name":"production"}])"},
      {"null token scope", project_reply("null", {{"svc-1", "api"}}, {{"env-d", "dev"}, {"env-p", "production"}}),
       R"([{"id":"svc-1","name":"api","environment_id":"env-p","environment_name":"production"}])"},
      {"only the exact name production",
       project_reply("", {{"svc-1", "api"}}, {{"env-d", "dev"}, {"env-P", "Production"}}),
       R"([{"id":"svc-1","name":"api","environment_id":"env-d","environment_name":"dev"}])"},
      {"no environments", project_reply("", {{"svc-1", "api"}}, {}),
       R"([{"id":"svc-1","name":"api","environment_id":null,"environment_name":null}])"},
      {"no services", project_reply("", {}, {{"env-p", "production"}}), "[]"},
      {"order and repeats kept", project_reply("", {{"svc-3", "z"}, {"svc-1", "a"}, {"svc-3", "z"}}, {}),
       R"([{"id":"svc-3","name":"z","environment_id":null,"environment_name":null},)"
       R"({"id":"svc-1","name":"a","environment_id":null,"environment_name":null},)"
       R"({"id":"svc-3","name":"z","environment_id":null,"environment_name":null}])"},
      {"errors win over data",
       json_reply(
           R"({"errors":[{"message":"Project not found"},{"message":"second"}],"data":{"project":{"services":{"edges":[]},"environments":{"edges":[]}}}})"),
       "error: Railway: Project not found"},
      {"errors empty, data null", json_reply(R"({"errors":[],"data":null})"), "error: Railway returned no data"},
      {"null project next to errors",
       json_reply(R"({"errors":[{"message":"Not Authorized"}],"data":{"project":null}})"),
       "error: unexpected Railway response"},
      {"token scope without environment", project_reply("{}", {}, {}), "error: unexpected Railway response"},
      {"node without name",
       json_reply(
           R"({"data":{"project":{"services":{"edges":[{"node":{"id":"svc-1"}}]},"environments":{"edges":[]}}}})"),
       "error: unexpected Railway response"},
      {"more text after the reply", json_reply(R"({"data":null}trailing)"), "error: unexpected Railway response"},
      {"refused", json_reply(R"({"errors":[{"message":"Not Authorized"}]})", 401), "error: Railway API 401"},
      {"envelope as an array",
       json_reply(R"([{"project":{"services":{"edges":[{"node":{"id":"svc-1","name":"api"}}]},)"
                  R"("environments":{"edges":[]}}},[]])"),
       R"([{"id":"svc-1","name":"api","environment_id":null,"environment_name":null}])"},
      {"array envelope with a third value", json_reply("[null,[],null]"), "error: unexpected Railway response"},
  };
  for (const auto& c : cases) {
    serve(server, c.replies, graphql_path, "POST");
    EXPECT_EQ(list(), c.answer) << c.name;
  }
}

TEST_F(RailwayRemote, ListingSendsOneProjectQuery) {
  server.on("POST", graphql_path, project_reply("", {}, {}));
  EXPECT_EQ(list(), "[]");
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, graphql_path);
  EXPECT_EQ(seen[0].header("Project-Access-Token"), token);
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].header("Authorization"), std::nullopt);
  EXPECT_EQ(seen[0].header("Accept"), std::nullopt);
  EXPECT_EQ(
      seen[0].body,
      R"({"query":"query project($id: String!) { projectToken { environmentId } project(id: $id) { services { )"
      R"(edges { node { id name } } } environments { edges { node { id name } } } } }","variables":{"id":"proj-7f3a"}})");
}

// Discovery's two queries both go to the one endpoint: tell them apart by their text.
ReplayServer::Handler by_query(Reply token_reply, Reply project_reply) {
  return [=](const RecordedRequest& request) {
    return request.body.find("projectToken") != std::string::npos ? token_reply : project_reply;
  };
}

TEST_F(RailwayRemote, DiscoveryNamesTheTokensProject) {
  const std::string hint = ". Use a project token (Project \u2192 Settings \u2192 Tokens)";
  const Reply scope = json_reply(R"({"data":{"projectToken":{"projectId":"proj-7f3a","environmentId":"env-s"}}})");
  const Reply project = json_reply(R"({"data":{"project":{"id":"proj-7f3a","name":"Shop backend"}}})");
  const struct {
    const char* what;
    Reply first;
    Reply second;
    std::string reply;
  } cases[] = {
      {"a project token", scope, project, R"([{"key":"proj-7f3a","name":"Shop backend"}])"},
      {"refused", json_reply(R"({"errors":[{"message":"Not Authorized"}]})", 401), project,
       "error: Railway API 401" + hint},
      {"not a project token", json_reply(R"({"errors":[{"message":"Not Authorized"}],"data":null})"), project,
       "error: Railway: Not Authorized" + hint},
      {"no data", json_reply(R"({"data":null})"), project, "error: Railway returned no data" + hint},
      {"null scope", json_reply(R"({"data":{"projectToken":null}})"), project,
       "error: unexpected Railway response" + hint},
      {"scope without project", json_reply(R"({"data":{"projectToken":{}}})"), project,
       "error: unexpected Railway response" + hint},
      {"second query refused", scope, json_reply(R"({"errors":[{"message":"Project not found"}],"data":null})"),
       "error: Railway: Project not found"},
      {"second query fails", scope, json_reply("{}", 500), "error: Railway API 500"},
      {"null project", scope, json_reply(R"({"data":{"project":null}})"), "error: unexpected Railway response"},
      {"envelopes as arrays", json_reply(R"([{"projectToken":{"projectId":"proj-7f3a"}},null])"),
       json_reply(R"([{"project":{"id":"proj-7f3a","name":"Shop backend"}},[]])"),
       R"([{"key":"proj-7f3a","name":"Shop backend"}])"},
      {"array envelope too short", json_reply(R"([{"projectToken":{"projectId":"proj-7f3a"}}])"), project,
       "error: unexpected Railway response" + hint},
  };
  for (const auto& c : cases) {
    server.on("POST", graphql_path, by_query(c.first, c.second));
    EXPECT_EQ(discover(), c.reply) << c.what;
  }
}

TEST_F(RailwayRemote, DiscoveryTrimsThePastedTokenAndAsksTwice) {
  server.on("POST", graphql_path,
            by_query(json_reply(R"({"data":{"projectToken":{"projectId":"proj-7f3a"}}})"),
                     json_reply(R"({"data":{"project":{"id":"proj-7f3a","name":"Shop"}}})")));
  EXPECT_EQ(discover(std::string(" \n") + token + "\t "), R"([{"key":"proj-7f3a","name":"Shop"}])");
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& request : seen) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, graphql_path);
    EXPECT_EQ(request.header("Project-Access-Token"), token);
    EXPECT_EQ(request.header("Authorization"), std::nullopt);
    EXPECT_EQ(request.header("Accept"), std::nullopt);
  }
  EXPECT_EQ(seen[0].body, R"({"query":"query { projectToken { projectId } }","variables":{}})");
  EXPECT_EQ(
      seen[1].body,
      R"({"query":"query project($id: String!) { project(id: $id) { id name } }","variables":{"id":"proj-7f3a"}})");
}

TEST_F(RailwayRemote, ATokenThatCannotBeSentIsNeverSent) {
  EXPECT_EQ(discover("5f0c6d2e\n8b1a"),
            "error: Railway unreachable. Use a project token (Project \u2192 Settings \u2192 Tokens)");
  const auto rows = ProviderRig::list(RemoteInput{{{"project_id", "p"}},
                                                  "a\x7f"
                                                  "b"});
  EXPECT_EQ(rows.error(), "Railway unreachable");
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
