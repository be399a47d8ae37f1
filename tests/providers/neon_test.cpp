/*
 * Checks Neon through a replay server: the check judges a project's latest operation by its status
 * word, the listing turns the first page of projects into rows, and discovery proves a pasted
 * token by asking for one project. The Neon fixture fixes the account and a default project_id,
 * and helpers build replies by editing the documented fixtures member by member. Each test serves
 * one path and then asserts both the outcome or answer and the exact request that was sent.
 */
#include "providers/neon.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "provider_cases.hpp"
#include "provider_rig.hpp"
#include "remote_cases.hpp"

namespace {

using namespace provider_tests;

// The link expected on every check outcome for the default project, failures and a missing token
// included.
const std::string link = "https://console.neon.tech/app/projects/floral-king-961888";
const std::string operations_path = "/neon/api/v2/projects/floral-king-961888/operations";

// An operations reply whose first operation is the documented one with members replaced.
std::string first_operation(const json& changes) {
  // Each change overwrites or adds a member of the first operation; a null value writes null
  // rather than removing the member.
  json value = json::parse(read_fixture("neon/operations.json"));
  for (const auto& [key, member] : changes.items()) value["operations"][0][key] = member;
  return value.dump();
}

class Neon : public testing::Test, public ProviderRig {
 protected:
  Neon() : ProviderRig({"neon-1", "Neon", "neon", {}}) {}
  // Defaults to the project that the operations path and the link name.
  Result<CheckOutcome> check(Settings settings = {{"project_id", "floral-king-961888"}}) {
    return check_settings(std::move(settings));
  }
};

// Status words match only whole and exactly: upper case, a trailing space or an empty word give
// unknown rather than a near match.
TEST(NeonLevel, ComparesTheWholeWordExactly) {
  const std::vector<std::pair<std::string, Level>> cases = {
      {"finished", Level::ok},       {"skipped", Level::ok},      {"scheduling", Level::running},
      {"running", Level::running},   {"cancelling", Level::warn}, {"cancelled", Level::warn},
      {"failed", Level::fail},       {"error", Level::fail},      {"FINISHED", Level::unknown},
      {"finished ", Level::unknown}, {"", Level::unknown},
  };
  // Streams the word so a failing row names itself.
  for (const auto& [word, level] : cases) EXPECT_EQ(neon::status_level(word), level) << word;
}

class NeonCheck : public Neon, public testing::WithParamInterface<OutcomeCase> {};

// The reply is served at the project's operations path, and the outcome must carry the console
// link.
TEST_P(NeonCheck, JudgesTheLatestOperation) {
  server.on("GET", operations_path, GetParam().reply);
  expect_outcome(check(), with_url(GetParam(), link));
}

const std::string unexpected = "unexpected Neon response";

// The detail is the action with underscores turned to spaces and the status exactly as sent, so
// apply_config failed reads "apply config failed" while not_started keeps its underscore. An empty
// list is ok, but any operation lacking an action or a text status, even one after the first,
// makes the whole reply unexpected, as do a missing, null or repeated list and a body that isn't
// JSON. A connection reset reads as unreachable.
INSTANTIATE_TEST_SUITE_P(
    Replies, NeonCheck,
    testing::Values(
        // The later failed operation no longer counts.
        OutcomeCase{"finished", json_reply(read_fixture("neon/operations.json")), Level::ok, "start compute finished"},
        OutcomeCase{"failed", json_reply(first_operation({{"action", "apply_config"}, {"status", "failed"}})),
                    Level::fail, "apply config failed"},
        OutcomeCase{"running", json_reply(first_operation({{"status", "running"}})), Level::running,
                    "start compute running"},
        OutcomeCase{"cancelled", json_reply(first_operation({{"status", "cancelled"}})), Level::warn,
                    "start compute cancelled"},
        OutcomeCase{"upper_case", json_reply(first_operation({{"status", "FINISHED"}})), Level::unknown,
                    "start compute FINISHED"},
        OutcomeCase{"status_keeps_underscores", json_reply(first_operation({{"status", "not_started"}})),
                    Level::unknown, "start compute not_started"},
        OutcomeCase{"none_yet", json_reply(R"({"operations":[],"pagination":{}})"), Level::ok, "no operations yet"},
        OutcomeCase{"no_action", json_reply(R"({"operations":[{"status":"finished"}]})"), Level::unknown, unexpected},
        OutcomeCase{"null_status", json_reply(first_operation({{"status", nullptr}})), Level::unknown, unexpected},
        OutcomeCase{"second_broken",
                    json_reply(R"({"operations":[{"action":"a","status":"finished"},{"action":"b"}]})"), Level::unknown,
                    unexpected},
        OutcomeCase{"no_list", json_reply(R"({"pagination":{}})"), Level::unknown, unexpected},
        OutcomeCase{"null_list", json_reply(R"({"operations":null})"), Level::unknown, unexpected},
        OutcomeCase{"list_twice", json_reply(R"({"operations":[],"operations":[]})"), Level::unknown, unexpected},
        OutcomeCase{"not_json", json_reply("<html>"), Level::unknown, unexpected},
        OutcomeCase{"rejected", Reply{401, {}, R"({"message":"authentication required"})"}, Level::unknown,
                    "Neon rejected the credentials"},
        OutcomeCase{"forbidden", Reply{403, {}, "{}"}, Level::unknown,
                    "the Neon credentials aren't allowed to read that"},
        OutcomeCase{"deleted", Reply{404, {}, R"({"code":"","message":"project not found"})"}, Level::unknown,
                    "Neon doesn't know that, it may have been deleted"},
        OutcomeCase{"rate_limited", Reply{429, {}, "{}"}, Level::unknown, "Neon is rate limiting quorvel"},
        OutcomeCase{"bad_gateway", Reply{502, {}, ""}, Level::unknown, "Neon API 502"},
        OutcomeCase{"reset", Reply{200, {}, "", {}, ReplyFault::reset}, Level::unknown, "Neon unreachable"}),
    case_name<OutcomeCase>);

// Only one operation is requested, with the rig's stored token.
TEST_F(Neon, CheckAsksForOneOperationWithTheStoredToken) {
  server.on("GET", operations_path, json_reply(read_fixture("neon/operations.json")));
  ASSERT_TRUE(check().ok());
  expect_only_get(server, {operations_path, "limit=1", "Bearer " + stored_token});
}

// Absent, empty and null project ids all end as an error before any request is made.
TEST_F(Neon, CheckNeedsTheProjectId) {
  for (const auto& settings : {Settings{}, Settings{{"project_id", ""}}, Settings{{"project_id", nullptr}}}) {
    const auto outcome = check(settings);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "project_id is missing");
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Neon, CheckWithoutATokenKeepsTheLink) {
  (void)tokens.delete_secret("neon-1");
  // Even without a token the outcome keeps the console link.
  expect_outcome(check(), {"no token", {}, Level::unknown, R"(no token "neon-1" in keychain)", link});
}

}  // namespace

namespace {

const std::string projects_path = "/neon/api/v2/projects";

// A project list of the documented first project, each element with its changes applied.
Reply projects(const std::vector<json>& changes) {
  // Every element starts as the fixture's first project, so a list of empty changes is that many
  // copies of it.
  const json example = json::parse(read_fixture("neon/projects.json"))["projects"][0];
  json list = json::array();
  for (const auto& change : changes) list.push_back(changed(example, change));
  return json_reply(json{{"projects", list}}.dump());
}

class NeonListing : public Neon, public testing::WithParamInterface<RemoteCase> {};

// Each row takes the project's id and name, a null environment id, and region_id as the
// environment name; one request with limit=100 is expected whatever the reply.
TEST_P(NeonListing, ListsTheFirstHundredProjectsInNeonsOrder) {
  serve(server, GetParam().replies, projects_path);
  EXPECT_EQ(as_text(list({{}, stored_token})), GetParam().answer);
  expect_only_get(server, {projects_path, "limit=100", "Bearer " + stored_token});
}

// An absent or null region becomes a null environment name, but a numeric region or a project
// without a name spoils the whole listing.
INSTANTIATE_TEST_SUITE_P(
    Replies, NeonListing,
    testing::Values(
        RemoteCase{"documented", json_reply(read_fixture("neon/projects.json")),
                   R"([{"id":"floral-king-961888","name":"shop","environment_id":null,)"
                   R"("environment_name":"aws-us-east-2"},)"
                   R"({"id":"shiny-wind-028834","name":"analytics","environment_id":null,)"
                   R"("environment_name":"aws-eu-central-1"}])"},
        RemoteCase{"region_absent_or_null", projects({{{"region_id", gone}}, {{"region_id", nullptr}}}),
                   R"([{"id":"floral-king-961888","name":"shop","environment_id":null,"environment_name":null},)"
                   R"({"id":"floral-king-961888","name":"shop","environment_id":null,"environment_name":null}])"},
        RemoteCase{"none", json_reply(R"({"projects":[]})"), "[]"},
        RemoteCase{"no_list", json_reply(R"({"pagination":{}})"), "error: unexpected Neon response"},
        RemoteCase{"project_without_name", projects({{}, {{"name", gone}}}), "error: unexpected Neon response"},
        RemoteCase{"numeric_region", projects({{{"region_id", 2}}}), "error: unexpected Neon response"},
        RemoteCase{"rejected", Reply{401, {}, "{}"}, "error: Neon rejected the credentials"},
        RemoteCase{"forbidden", Reply{403, {}, "{}"}, "error: the Neon credentials aren't allowed to read that"}),
    case_name<RemoteCase>);

// A full page of 100 with a pagination cursor still yields one request and 100 rows, so the
// listing doesn't follow the cursor.
TEST_F(Neon, ListingReadsOneFullPageAndNoMore) {
  json full = json::parse(projects(std::vector<json>(100, json::object())).body);
  full["pagination"] = {{"cursor", "floral-king-961888"}};
  server.on("GET", projects_path, json_reply(full.dump()));
  const auto rows = list({{}, stored_token});
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(rows->size(), 100u);
  EXPECT_EQ(server.requests().size(), 1u);
}

class NeonDiscovery : public Neon, public testing::WithParamInterface<RemoteCase> {};

// Discovery sends the pasted token, not the stored one, and asks for a single project.
TEST_P(NeonDiscovery, AsksForOneProjectWithThePastedToken) {
  serve(server, GetParam().replies, projects_path);
  EXPECT_EQ(as_text(find({{}, "napi_pasted"})), GetParam().answer);
  expect_only_get(server, {projects_path, "limit=1", "Bearer napi_pasted"});
}

const std::string neon_candidate = R"([{"key":"","name":"Neon"}])";

// The candidate is offered whether the account has projects or none; only a rejected, null-list or
// failing reply turns into an error.
INSTANTIATE_TEST_SUITE_P(
    Replies, NeonDiscovery,
    testing::Values(RemoteCase{"no_projects", json_reply(R"({"projects":[]})"), neon_candidate},
                    RemoteCase{"documented", json_reply(read_fixture("neon/projects.json")), neon_candidate},
                    RemoteCase{"rejected", Reply{401, {}, "{}"}, "error: Neon rejected the credentials"},
                    RemoteCase{"null_list", json_reply(R"({"projects":null})"), "error: unexpected Neon response"},
                    RemoteCase{"server_error", Reply{500, {}, "{}"}, "error: Neon API 500"}),
    case_name<RemoteCase>);

}  // namespace
