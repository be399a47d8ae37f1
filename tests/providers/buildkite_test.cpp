/*
 * Tests the Buildkite provider's build check, its paged pipeline listing, its organization
 * discovery and its status texts against a replay server. The BuildkiteCheck fixture is a rig that
 * holds "bk-token" for account buildkite-1 and serves canned build lists. BuildkiteRemote starts
 * its rig with an empty token, because listing and discovery take their token from the input.
 * Cases compare level, detail and optional link, or row counts and error texts, and check the
 * queries the provider sends.
 */
#include "providers/buildkite.hpp"

#include <variant>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "provider_cases.hpp"
#include "provider_rig.hpp"
#include "remote_cases.hpp"
#include "replay_server.hpp"

using namespace provider_tests;

namespace {

using namespace std::chrono_literals;

// Both slugs sit in the path as given by the org and pipeline settings below.
const std::string builds_path = "/buildkite/v2/organizations/my-great-org/pipelines/my-pipeline/builds";
// The example build's page; check outcomes carry it only when the build has a web_url.
const std::string build_page = "https://buildkite.com/my-great-org/my-pipeline/builds/90";

Account org_account(Settings settings = {{"org", "my-great-org"}}) {
  return {"buildkite-1", "My Great Org", "buildkite", std::move(settings)};
}

Service pipeline_item(Settings settings = {{"pipeline", "my-pipeline"}}) {
  return {"Pipeline", "project-1", "buildkite", "buildkite-1", std::move(settings)};
}

// The documented newest build (90, passed, "Bump version") with members replaced.
json build(const json& changes = json::object()) {
  // The first build of the documented list; `changes` overrides top-level members.
  json example = json::parse(read_fixture("buildkite/builds.json"))[0];
  for (const auto& [key, value] : changes.items()) example[key] = value;
  return example;
}

// A JSON array of the given builds, newest first as the provider reads it.
Reply builds(const std::vector<json>& list) { return json_reply(json(list).dump()); }
Reply in_state(const char* state) { return builds({build({{"state", state}})}); }

struct BuildkiteCheck : testing::Test, ProviderRig {
  // The rig holds "bk-token" for the default account's id, which is what the requests below carry.
  BuildkiteCheck() : ProviderRig(org_account(), "bk-token") {}
};

TEST_F(BuildkiteCheck, JudgesTheNewestBuild) {
  const std::optional<std::string> none;
  // Mapping fixed here: passed is ok; failed is fail; running, creating and scheduled are running;
  // blocked, canceled and canceling are warn. Other states are shown verbatim, including case. The
  // detail takes the message's first line, drops a "\r" before the "\n" and trims nothing else.
  // Any malformed build, even a later one, fails the whole reply, and failures carry no link.
  const OutcomeCase cases[] = {
      {"documented list", json_reply(read_fixture("buildkite/builds.json")), Level::ok, "#90 passed · Bump version",
       build_page},
      {"failed", in_state("failed"), Level::fail, "#90 failed · Bump version", build_page},
      {"running", in_state("running"), Level::running, "#90 running · Bump version", build_page},
      {"creating", in_state("creating"), Level::running, "#90 creating · Bump version", build_page},
      {"scheduled", in_state("scheduled"), Level::running, "#90 scheduled · Bump version", build_page},
      {"blocked", in_state("blocked"), Level::warn, "#90 blocked · Bump version", build_page},
      {"canceled", in_state("canceled"), Level::warn, "#90 canceled · Bump version", build_page},
      {"canceling", in_state("canceling"), Level::warn, "#90 canceling · Bump version", build_page},
      {"unlisted word keeps its underscore", in_state("not_run"), Level::unknown, "#90 not_run · Bump version",
       build_page},
      {"case matters", in_state("Passed"), Level::unknown, "#90 Passed · Bump version", build_page},
      {"no message", builds({build({{"message", nullptr}})}), Level::ok, "#90 passed · ", build_page},
      {"empty first line", builds({build({{"message", "\nBody"}})}), Level::ok, "#90 passed · ", build_page},
      {"carriage return before the line feed", builds({build({{"message", "Fix it\r\nBody"}})}), Level::ok,
       "#90 passed · Fix it", build_page},
      {"nothing trimmed", builds({build({{"message", "  Fix it \t"}})}), Level::ok, "#90 passed ·   Fix it \t",
       build_page},
      {"no page", builds({build({{"web_url", nullptr}})}), Level::ok, "#90 passed · Bump version", none},
      {"no builds", builds({}), Level::unknown, "no builds yet", none},
      {"a later build without state", builds({build(), build({{"state", nullptr}})}), Level::unknown,
       "unexpected Buildkite response", none},
      {"number as text", builds({build({{"number", "90"}})}), Level::unknown, "unexpected Buildkite response", none},
      {"message as number", builds({build({{"message", 5}})}), Level::unknown, "unexpected Buildkite response", none},
      {"an object", json_reply(build().dump()), Level::unknown, "unexpected Buildkite response", none},
      {"an HTML page", Reply{200, {{"Content-Type", "text/html"}}, "<html></html>"}, Level::unknown,
       "unexpected Buildkite response", none},
      {"body cut short", Reply{200, {}, "[]", 0ms, ReplyFault::stall}, Level::unknown, "unexpected Buildkite response",
       none},
      {"401", json_reply(R"({"message":"Authentication required"})", 401), Level::unknown,
       "Buildkite rejected the token", none},
      {"403", json_reply(R"({"message":"Forbidden"})", 403), Level::unknown,
       "The token needs the read_organizations, read_pipelines and read_builds scopes", none},
      {"404 names both slugs", json_reply(R"({"message":"No pipeline found"})", 404), Level::unknown,
       "Buildkite 404: check the organization and pipeline slugs, and the token's access", none},
      {"429 has no text of its own", json_reply("{}", 429), Level::unknown, "Buildkite API 429", none},
      {"500", json_reply("{}", 500), Level::unknown, "Buildkite API 500", none},
      {"no answer", Reply{200, {}, "", 0ms, ReplyFault::reset}, Level::unknown, "Buildkite unreachable", none},
  };
  // Each case's reply is served at builds_path and the same check is run against it.
  expect_outcomes(server, builds_path, cases, [&] { return check(pipeline_item(), org_account()); });
}

// One build per request; the branch filter is URL-encoded when it is text with content and left
// out when blank or not text.
TEST_F(BuildkiteCheck, AsksForOneBuildWithOnlyTheBearerHeader) {
  server.on("GET", builds_path, builds({}));
  ASSERT_TRUE(check(pipeline_item({{"pipeline", "my-pipeline"}, {"branch", "release/2.0 rc"}}), org_account()));
  ASSERT_TRUE(check(pipeline_item({{"pipeline", "my-pipeline"}, {"branch", " \t"}}), org_account()));
  ASSERT_TRUE(check(pipeline_item({{"pipeline", "my-pipeline"}, {"branch", 7}}), org_account()));

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  // "release/2.0 rc" is encoded with "/" as %2F and the space as "+".
  expect_get(seen[0], {builds_path, "per_page=1&branch=release%2F2.0+rc", "Bearer bk-token", std::nullopt});
  EXPECT_EQ(seen[0].header("User-Agent"), "quorvel");
  EXPECT_EQ(seen[1].query, "per_page=1");
  EXPECT_EQ(seen[2].query, "per_page=1");
}

// The org and pipeline settings go into the path unchanged.
TEST_F(BuildkiteCheck, SlugsGoIntoThePathAsStored) {
  const std::string path = "/buildkite/v2/organizations/acme/pipelines/web/builds";
  server.on("GET", path, builds({}));
  ASSERT_TRUE(check(pipeline_item({{"pipeline", "web"}}), org_account({{"org", "acme"}})));
  EXPECT_EQ(server.requests_to(path).size(), 1u);
}

// org is checked before pipeline; blank, non-text or null values count as missing, and no request
// is sent.
TEST_F(BuildkiteCheck, SetupFailuresEndTheCheckInOrder) {
  const struct {
    Settings account;
    Settings item;
    std::string text;
  } cases[] = {
      {{}, {}, "org is missing"},
      {{{"org", "  "}}, {{"pipeline", "my-pipeline"}}, "org is missing"},
      {{{"org", 42}}, {{"pipeline", "my-pipeline"}}, "org is missing"},
      {{{"org", "my-great-org"}}, {{"branch", "main"}}, "pipeline is missing"},
      {{{"org", "my-great-org"}}, {{"pipeline", nullptr}}, "pipeline is missing"},
  };
  for (const auto& c : cases) {
    const auto outcome = check(pipeline_item(c.item), org_account(c.account));
    ASSERT_FALSE(outcome) << c.text;
    EXPECT_EQ(outcome.error(), c.text);
  }
  EXPECT_TRUE(server.requests().empty());
}

// Unlike the Bitbucket and Checkly checks, the missing-token outcome here carries no link.
TEST_F(BuildkiteCheck, AMissingTokenIsAnOutcomeWithoutALink) {
  Account account = org_account();
  account.id = "buildkite-2";
  const auto outcome = check(pipeline_item(), account);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->level, Level::unknown);
  EXPECT_EQ(outcome->detail, "no token \"buildkite-2\" in keychain");
  EXPECT_FALSE(outcome->url);
  EXPECT_TRUE(server.requests().empty());
}

// status_text's 404 names only the organization slug; the build check's own 404 text, above, names
// both slugs.
TEST(BuildkiteError, GivesTheTextForEachStatus) {
  const std::pair<long, std::string> cases[] = {
      {401, "Buildkite rejected the token"},
      {403, "The token needs the read_organizations, read_pipelines and read_builds scopes"},
      {404, "Buildkite 404: check the organization slug and that the token can read it"},
      {429, "Buildkite API 429"},
      {500, "Buildkite API 500"},
      {302, "Buildkite API 302"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(buildkite::status_text(status), text) << status;
}

const std::string pipelines_path = "/buildkite/v2/organizations/acme-inc/pipelines";

// A pipeline shaped like the documented one, numbered.
json pipeline(int number) {
  // The documented first pipeline with its slug and name replaced, e.g. 105 gives "pipeline-105"
  // and "Pipeline 105".
  json example = json::parse(read_fixture("buildkite/pipelines.json"))[0];
  example["slug"] = "pipeline-" + std::to_string(number);
  example["name"] = "Pipeline " + std::to_string(number);
  return example;
}

// Returns a copy of `value` with `key` set, e.g. a name set to null.
json with(json value, const char* key, json member) {
  value[key] = std::move(member);
  return value;
}

// Serves pages of the given sizes by the "page" query value (empty past the last one);
// page `failing` answers `failure` instead.
ReplayServer::Handler pages(std::vector<int> sizes, int failing = 0, Reply failure = {}) {
  return [=](const RecordedRequest& request) {
    // The page number is read from after "&page=", so this relies on the query putting another
    // parameter first, as "per_page=100&page=N".
    const int page = std::stoi(request.query.substr(request.query.find("&page=") + 6));
    if (page == failing) return failure;
    json list = json::array();
    // Pages past the sizes given answer an empty list; with sizes {100, 100, 50}, page 3 gives
    // slugs pipeline-200 to pipeline-249 and page 4 gives none.
    const int size = page <= static_cast<int>(sizes.size()) ? sizes[page - 1] : 0;
    for (int i = 0; i < size; ++i) list.push_back(pipeline((page - 1) * 100 + i));
    return json_reply(list.dump());
  };
}

struct BuildkiteRemote : testing::Test, ProviderRig {
  // The empty token is enough because list() passes "bk-token" in its input.
  BuildkiteRemote() : ProviderRig(org_account(), "") {}
  std::string list() { return as_text(ProviderRig::list(RemoteInput{{{"org", "acme-inc"}}, "bk-token"})); }
};

// Each pipeline becomes a row of its slug and name, in the API's order, from a single page since
// the fixture has fewer than 100.
TEST_F(BuildkiteRemote, ListsEveryPipelineAsItsSlugAndName) {
  server.on("GET", pipelines_path, json_reply(read_fixture("buildkite/pipelines.json")));
  EXPECT_EQ(list(), R"([{"id":"my-pipeline","name":"My Pipeline","environment_id":null,"environment_name":null},)"
                    R"({"id":"docs-site","name":"Docs site","environment_id":null,"environment_name":null}])");
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  expect_get(seen[0], {pipelines_path, "per_page=100&page=1", "Bearer bk-token", std::nullopt});
}

// The listing stops after a page shorter than 100, so exactly 100 still costs a second, empty
// request. It reads at most ten pages, 1,000 rows. Any failing page ends the listing with that
// page's error and drops the rows already read.
TEST_F(BuildkiteRemote, ReadsPagesOfOneHundredUpToTheTenth) {
  const struct {
    const char* name;
    ReplayServer::Handler handler;
    std::size_t requests;
    // The number of rows, or the error text.
    std::variant<std::size_t, std::string> answer;
  } cases[] = {
      {"99 pipelines", pages({99}), 1, std::size_t{99}},
      {"exactly 100", pages({100}), 2, std::size_t{100}},
      {"250", pages({100, 100, 50}), 3, std::size_t{250}},
      {"more than 1,000", pages(std::vector<int>(11, 100)), 10, std::size_t{1000}},
      {"second page fails", pages({100, 100}, 2, json_reply("{}", 500)), 2, std::string("Buildkite API 500")},
      {"first page rejected", pages({}, 1, json_reply("{}", 401)), 1, std::string("Buildkite rejected the token")},
      {"no such organization", pages({}, 1, json_reply(R"({"message":"No organization found"})", 404)), 1,
       std::string("Buildkite 404: check the organization slug and that the token can read it")},
      {"missing scope", pages({}, 1, json_reply("{}", 403)), 1,
       std::string("The token needs the read_organizations, read_pipelines and read_builds scopes")},
      {"a pipeline without name", pages({}, 1, json_reply(json::array({json{{"slug", "no-name"}}}).dump())), 1,
       std::string("unexpected Buildkite response")},
      {"name null", pages({}, 1, json_reply(json::array({with(pipeline(1), "name", nullptr)}).dump())), 1,
       std::string("unexpected Buildkite response")},
      {"an HTML page", pages({}, 1, Reply{200, {}, "<html></html>"}), 1, std::string("unexpected Buildkite response")},
      {"no answer", pages({}, 1, Reply{200, {}, "", 0ms, ReplyFault::reset}), 1, std::string("Buildkite unreachable")},
  };
  for (const auto& c : cases) {
    // A rig per case so each handler and request count stands alone.
    ProviderRig fresh(org_account(), "");
    fresh.server.on("GET", pipelines_path, c.handler);
    const auto rows = fresh.list(RemoteInput{{{"org", "acme-inc"}}, "bk-token"});
    if (const auto* count = std::get_if<std::size_t>(&c.answer)) {
      ASSERT_TRUE(rows) << c.name << ": " << rows.error();
      EXPECT_EQ(rows->size(), *count) << c.name;
      // The last id being pipeline-(count − 1) shows the pages are appended in order.
      EXPECT_EQ(rows->back().id, "pipeline-" + std::to_string(*count - 1)) << c.name;
    } else {
      ASSERT_FALSE(rows) << c.name;
      EXPECT_EQ(rows.error(), std::get<std::string>(c.answer)) << c.name;
    }
    const auto seen = fresh.server.requests();
    ASSERT_EQ(seen.size(), c.requests) << c.name;
    // Pages are asked for in order, 1 to N, 100 at a time.
    for (std::size_t i = 0; i < seen.size(); ++i)
      EXPECT_EQ(seen[i].query, "per_page=100&page=" + std::to_string(i + 1)) << c.name;
  }
}

// Discovery reads the organizations list with no query and the pasted token trimmed; an empty list
// is an error, not an empty answer.
TEST_F(BuildkiteRemote, DiscoversTheOrganizationsTheTokenCanRead) {
  const RemoteCase cases[] = {
      {"documented list", json_reply(read_fixture("buildkite/organizations.json")),
       R"([{"key":"my-great-org","name":"My Great Org"},{"key":"side-project","name":"Side Project"}])"},
      {"none", json_reply("[]"), "error: This token can't see any organization"},
      {"without slug", json_reply(R"([{"name":"My Great Org"}])"), "error: unexpected Buildkite response"},
      {"an object", json_reply(R"({"slug":"a","name":"A"})"), "error: unexpected Buildkite response"},
      {"401", json_reply("{}", 401), "error: Buildkite rejected the token"},
      {"404", json_reply("{}", 404),
       "error: Buildkite 404: check the organization slug and that the token can read it"},
      {"502", json_reply("{}", 502), "error: Buildkite API 502"},
  };
  // Each case's reply is served at the organizations path before discovery runs.
  expect_answers(server, "/buildkite/v2/organizations", cases,
                 [&] { return as_text(discover(" \tbk-pasted\n", nullptr)); });
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), std::size(cases));
  expect_get(seen[0], {"/buildkite/v2/organizations", "", "Bearer bk-pasted", std::nullopt});
}

}  // namespace
