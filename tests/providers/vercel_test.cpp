/*
 * Tests the Vercel provider against a fake server driven by ProviderRig. Each check test serves a
 * canned reply on the deployments path, runs a check for the `docs` service, and compares the
 * level, summary and link through `expect_outcome`. The listing and discovery tests serve replies
 * on the projects, user and teams paths. They compare the resulting JSON or `error:` text and the
 * paths asked, in order. Every test shares the `account` constant and the `item()` service, whose
 * `project_id` becomes the `projectId` of each deployments query.
 */
#include "providers/vercel.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "provider_cases.hpp"
#include "provider_rig.hpp"
#include "remote_cases.hpp"

using namespace provider_tests;

namespace {

// No settings here, so no `team_id` applies, and the queries carry no `teamId` unless a case
// passes its own account.
const Account account{"vercel-1", "Acme", "vercel", {}};

// The default `project_id` of `prj_1` shows up as `projectId=prj_1` in the expected queries.
Service item(Settings settings = {{"project_id", "prj_1"}}) {
  return Service{"docs", "project-1", "vercel", "vercel-1", std::move(settings)};
}

// Wraps a single deployment object in the reply's list, so `one("{}")` gives
// `{"deployments":[{}]}`.
std::string one(const std::string& deployment) { return R"({"deployments":[)" + deployment + "]}"; }

TEST(VercelCheck, JudgesTheFirstProductionDeployment) {
  const OutcomeCase cases[] = {
      {"documented reply", json_reply(read_fixture("vercel/deployments.json")), Level::ok,
       "ready · main · Fix the header on small screens", "https://vercel.com/acme/docs/2euZBFqxYdDMDG1jTrHFnNZ2eUVa"},
      {"no deployments", json_reply(R"({"deployments":[],"pagination":{"count":0}})"), Level::unknown,
       "no production deployments yet", std::nullopt},
      {"only the first counts", json_reply(R"({"deployments":[{"state":"ERROR"},{"state":"READY"}]})"), Level::fail,
       "error", std::nullopt},
      {"queued", json_reply(one(R"({"state":"QUEUED"})")), Level::running, "queued", std::nullopt},
      {"building", json_reply(one(R"({"state":"BUILDING"})")), Level::running, "building", std::nullopt},
      {"initializing", json_reply(one(R"({"state":"INITIALIZING"})")), Level::running, "initializing", std::nullopt},
      {"blocked", json_reply(one(R"({"state":"BLOCKED"})")), Level::warn, "blocked", std::nullopt},
      {"canceled", json_reply(one(R"({"state":"CANCELED"})")), Level::warn, "canceled", std::nullopt},
      {"state in another case", json_reply(one(R"({"state":"Ready"})")), Level::unknown, "ready", std::nullopt},
      {"state outside the table", json_reply(one(R"({"state":"DELETED"})")), Level::unknown, "deleted", std::nullopt},
      {"state lower-cased beyond ASCII", json_reply(one(R"({"state":"ÉCHEC"})")), Level::unknown, "échec",
       std::nullopt},
      {"no state", json_reply(one(R"({"meta":{"githubCommitRef":"dev","githubCommitMessage":"Add a page"}})")),
       Level::unknown, "dev · Add a page", std::nullopt},
      {"nothing at all", json_reply(one("{}")), Level::unknown, "", std::nullopt},
      {"no meta", json_reply(one(R"({"state":"READY","meta":null})")), Level::ok, "ready", std::nullopt},
      {"empty meta", json_reply(one(R"({"state":"READY","meta":{}})")), Level::ok, "ready", std::nullopt},
      {"message only, trimmed first line",
       json_reply(one(R"({"state":"READY","meta":{"githubCommitMessage":"  Bump deps \r\nmore"}})")), Level::ok,
       "ready · Bump deps", std::nullopt},
      {"message starting with a line break",
       json_reply(one(R"({"state":"READY","meta":{"githubCommitRef":"main","githubCommitMessage":"\nBody"}})")),
       Level::ok, "ready · main", std::nullopt},
      {"address without inspector", json_reply(one(R"({"state":"READY","url":"docs-1.vercel.app"})")), Level::ok,
       "ready", "https://docs-1.vercel.app"},
      {"empty inspector wins", json_reply(one(R"({"state":"READY","url":"docs-1.vercel.app","inspectorUrl":""})")),
       Level::ok, "ready", ""},
  };
  // One rig serves every case, because each `answer` call installs that case's reply before
  // checking.
  ProviderRig rig(account);
  for (const auto& c : cases) expect_outcome(rig.answer("/vercel/v7/deployments", c.reply, item()), c);
}

TEST(VercelCheck, FailuresAreUnknownWithoutALink) {
  // Every HTTP error status and transport fault ends as `unknown` with no link. Any field of the
  // wrong type, a missing or null list, or a member given twice gives the same "unexpected" text
  // rather than a partial summary.
  const OutcomeCase cases[] = {
      {"401", Reply{401, {}, "{}"}, Level::unknown, "Vercel rejected the credentials", std::nullopt},
      {"403", Reply{403, {}, "{}"}, Level::unknown, "the Vercel credentials aren't allowed to read that", std::nullopt},
      {"404", Reply{404, {}, "{}"}, Level::unknown, "Vercel doesn't know that, it may have been deleted", std::nullopt},
      {"429", Reply{429, {}, "{}"}, Level::unknown, "Vercel is rate limiting quorvel", std::nullopt},
      {"500", Reply{500, {}, "{}"}, Level::unknown, "Vercel API 500", std::nullopt},
      {"reset", Reply{200, {}, "", {}, ReplyFault::reset}, Level::unknown, "Vercel unreachable", std::nullopt},
      {"not JSON", json_reply("<html>"), Level::unknown, "unexpected Vercel response", std::nullopt},
      {"no deployments key", json_reply(R"({"pagination":{}})"), Level::unknown, "unexpected Vercel response",
       std::nullopt},
      {"deployments null", json_reply(R"({"deployments":null})"), Level::unknown, "unexpected Vercel response",
       std::nullopt},
      {"state not text", json_reply(one(R"({"state":1})")), Level::unknown, "unexpected Vercel response", std::nullopt},
      {"meta not an object", json_reply(one(R"({"meta":"x"})")), Level::unknown, "unexpected Vercel response",
       std::nullopt},
      {"branch not text", json_reply(one(R"({"meta":{"githubCommitRef":false}})")), Level::unknown,
       "unexpected Vercel response", std::nullopt},
      {"repeated member", json_reply(one(R"({"state":"READY","state":"ERROR"})")), Level::unknown,
       "unexpected Vercel response", std::nullopt},
  };
  ProviderRig rig(account);
  for (const auto& c : cases) expect_outcome(rig.answer("/vercel/v7/deployments", c.reply, item()), c);
}

// A blank or non-text `team_id` is dropped. Any other value is sent untrimmed and form-encoded: "
// team_1&x" becomes `+team_1%26x`.
TEST(VercelCheck, AsksForOneProductionDeploymentOfTheProject) {
  const struct {
    Settings account_settings;
    std::string query;
  } cases[] = {
      {{}, "projectId=prj_1&limit=1&target=production"},
      {{{"team_id", " \t"}}, "projectId=prj_1&limit=1&target=production"},
      {{{"team_id", 7}}, "projectId=prj_1&limit=1&target=production"},
      {{{"team_id", " team_1&x"}}, "projectId=prj_1&limit=1&target=production&teamId=+team_1%26x"},
  };
  for (const auto& c : cases) {
    // A fresh rig per case, so `expect_only_get` sees exactly this case's one request.
    ProviderRig rig(account);
    rig.server.on("GET", "/vercel/v7/deployments", json_reply(R"({"deployments":[]})"));
    // The team scope is read from the account handed to `check`, not from the one the rig was
    // built with.
    const Account scoped{"vercel-1", "Acme", "vercel", c.account_settings};
    ASSERT_TRUE(rig.check(item(), scoped).ok());
    // The rig's stored token goes out as a bearer header.
    expect_only_get(rig.server, {"/vercel/v7/deployments", c.query, "Bearer " + stored_token});
  }
}

TEST(VercelCheck, SetupAndTokenFailures) {
  ProviderRig rig(account);
  // A missing `project_id`, one of only spaces, and a numeric one all give the same setup error.
  for (const Settings& settings : {Settings{}, Settings{{"project_id", "  "}}, Settings{{"project_id", 12}}}) {
    const auto result = rig.check(item(settings), account);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "project_id is missing");
  }
  // An empty stored token makes the rig tokenless. The check must then fail without reaching the
  // server.
  ProviderRig tokenless(account, "");
  expect_outcome(tokenless.check(item(), account),
                 {"no token", {}, Level::unknown, "no token \"vercel-1\" in keychain", std::nullopt});
  EXPECT_TRUE(tokenless.server.requests().empty());
}

// Paths under the fake server's prefix, shared by the listing and discovery cases below.
constexpr const char* projects = "/vercel/v9/projects";
constexpr const char* user = "/vercel/v2/user";
constexpr const char* teams = "/vercel/v2/teams";

TEST(VercelListing, ListsTheScopesProjectsFromOneReply) {
  const std::string personal = std::string(projects) + "?limit=100";
  // `team_id` " team_1 " is form-encoded with spaces as `+`, giving `teamId=+team_1+`.
  const std::string team = std::string(projects) + "?limit=100&teamId=+team_1+";
  // Each case pairs the account settings and token with served replies, the expected JSON or
  // `error:` text, and the paths that must be asked.
  const struct {
    RemoteInput input;
    RemoteCase expected;
  } cases[] = {
      {{{}, "tok"},
       {"documented reply",
        {{personal, json_reply(read_fixture("vercel/projects.json"))}},
        R"([{"id":"prj_12HKQaOmR5t5Uy6vdcQsNIiZgHGB","name":"docs","environment_id":null,"environment_name":null},)"
        R"({"id":"prj_9oZKsWxnA3Tu4Vnt7dM2TqPg5sSR","name":"www","environment_id":null,"environment_name":null}])",
        {personal}}},
      {{{{"team_id", " team_1 "}}, "tok"},
       {"team scope, value sent as stored", {{team, json_reply(R"({"projects":[]})")}}, "[]", {team}}},
      {{{}, "tok"},
       {"duplicates kept in order",
        {{personal, json_reply(R"({"projects":[{"id":"b","name":"x"},{"id":"a","name":"x"},{"id":"b","name":"x"}]})")}},
        R"([{"id":"b","name":"x","environment_id":null,"environment_name":null},)"
        R"({"id":"a","name":"x","environment_id":null,"environment_name":null},)"
        R"({"id":"b","name":"x","environment_id":null,"environment_name":null}])",
        {personal}}},
      {{{}, "tok"},
       {"entry without name",
        {{personal, json_reply(R"({"projects":[{"id":"a","name":"x"},{"id":"b"}]})")}},
        "error: unexpected Vercel response",
        {personal}}},
      {{{}, "tok"},
       {"projects not a list",
        {{personal, json_reply(R"({"projects":{}})")}},
        "error: unexpected Vercel response",
        {personal}}},
      {{{}, "tok"},
       {"403",
        {{personal, Reply{403, {}, "{}"}}},
        "error: the Vercel credentials aren't allowed to read that",
        {personal}}},
  };
  // The listing outputs each project's id and name with null environment fields. It keeps
  // duplicates and order, and one entry without a name fails the whole listing.
  for (const auto& c : cases) expect_listing(account, c.input, c.expected);
}

// The personal scope comes first with an empty key, then teams in reply order. The user name falls
// back to `username` when null or absent, but an empty name is kept. A refused user request ends
// discovery before teams is asked.
TEST(VercelDiscovery, OffersThePersonalScopeThenEveryTeam) {
  const RemoteCase cases[] = {
      {"documented replies",
       {{user, json_reply(read_fixture("vercel/user.json"))}, {teams, json_reply(read_fixture("vercel/teams.json"))}},
       R"([{"key":"","name":"John Doe"},{"key":"team_nllPyCtREAqxxdyFKbbMDlxd","name":"My Team"},)"
       R"({"key":"team_2wFSvCd5Vn8m8pSeTkzn2zVx","name":"Acme"}])",
       {user, teams}},
      {"null name gives the user name",
       {{user, json_reply(R"({"user":{"username":"jdoe","name":null}})")}, {teams, json_reply(R"({"teams":[]})")}},
       R"([{"key":"","name":"jdoe"}])",
       {user, teams}},
      {"missing name gives the user name",
       {{user, json_reply(R"({"user":{"username":"jdoe"}})")}, {teams, json_reply(R"({"teams":[]})")}},
       R"([{"key":"","name":"jdoe"}])",
       {user, teams}},
      {"empty name kept",
       {{user, json_reply(R"({"user":{"username":"jdoe","name":""}})")}, {teams, json_reply(R"({"teams":[]})")}},
       R"([{"key":"","name":""}])",
       {user, teams}},
      {"user refused, teams never asked",
       {{user, Reply{401, {}, "{}"}}},
       "error: Vercel rejected the credentials",
       {user}},
      {"teams refused",
       {{user, json_reply(read_fixture("vercel/user.json"))}, {teams, Reply{403, {}, "{}"}}},
       "error: the Vercel credentials aren't allowed to read that",
       {user, teams}},
      {"teams without its list",
       {{user, json_reply(read_fixture("vercel/user.json"))}, {teams, json_reply(R"({"pagination":{}})")}},
       "error: unexpected Vercel response",
       {user, teams}},
      {"name neither text nor null",
       {{user, json_reply(R"({"user":{"username":"jdoe","name":1}})")}},
       "error: unexpected Vercel response",
       {user}},
  };
  // Every discovery case uses the token "tok" and no settings.
  for (const auto& c : cases) expect_discovery(account, RemoteInput{{}, "tok"}, c);
}

TEST(VercelDiscovery, TheFrameSendsThePastedTokenTrimmed) {
  // The stored token is empty, so the bearer seen can only come from the pasted text.
  ProviderRig rig(account, "");
  serve(rig.server, {{user, json_reply(read_fixture("vercel/user.json"))}, {teams, json_reply(R"({"teams":[]})")}});
  // Surrounding spaces, tab and newline are trimmed, while the inner space stays: " \tt k\n" is
  // sent as "t k".
  const auto found = rig.discover(" \tt k\n", nullptr);
  ASSERT_TRUE(found) << found.error();
  // One request for the user and one for teams, both expected to carry the trimmed token.
  ASSERT_EQ(rig.server.requests().size(), 2u);
  expect_bearer(rig.server, "t k");
}

}  // namespace
