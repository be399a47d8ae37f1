/*
 * Tests the Bitbucket provider's pipeline check, its listing of a workspace's repositories and its
 * workspace discovery against a replay server. Each case gets a fresh ProviderRig for the account
 * and a canned reply at the pipelines or repositories path. It then compares the outcome's level,
 * detail and link, or the listing's text, with what the case expects. Pipeline replies start from
 * the documented fixture with only the named members replaced, so each case differs from the
 * example in one way. Separate tests pin the path, query and Authorization header the provider
 * sends.
 */
#include "providers/bitbucket.hpp"

#include <span>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "provider_cases.hpp"
#include "provider_rig.hpp"
#include "remote_cases.hpp"

using namespace provider_tests;

namespace {

using namespace std::chrono_literals;

// Only this account id gets the rig's token ("Bearer tok" below); the stranger account in the
// setup test shows that any other id yields the missing-token outcome. The workspace "acme" feeds
// both the API path and the page link.
const Account account{"bitbucket-1", "Acme", "bitbucket", {{"workspace", "acme"}}};
// The path as the replay server receives it: "/bitbucket" before the API's "2.0", and a trailing
// slash after "pipelines".
const std::string pipelines_path = "/bitbucket/2.0/repositories/acme/api/pipelines/";
const std::string pipelines_page = "https://bitbucket.org/acme/api/pipelines";
// The link for build 57, the documented example; cases that reach a pipeline expect it, while
// empty or unreadable replies fall back to pipelines_page.
const std::string pipeline_57 = pipelines_page + "/results/57";

// By default the item names repository "api" and no branch, so the check judges the newest
// pipeline whatever its branch.
Service item(Settings settings = {{"repo", "api"}}) {
  return {"API", "project-1", "bitbucket", account.id, std::move(settings)};
}

// The documented example pipeline (57 on main, COMPLETED with result FAILED) with
// members replaced.
json pipeline(const json& changes = json::object()) {
  // Only the first entry of the fixture page is used; `changes` overrides its members, so the
  // result stays build 57 on main unless a change says otherwise.
  return changed(json::parse(read_fixture("bitbucket/pipelines.json"))["values"][0], changes);
}

// Result and stage are added only when given, so a case can leave either out to test a state that
// lacks them.
json state(const char* name, std::optional<const char*> result = {}, std::optional<const char*> stage = {}) {
  json value{{"type", "pipeline_state"}, {"name", name}};
  if (result) value["result"] = {{"type", "pipeline_state_result"}, {"name", *result}};
  if (stage) value["stage"] = {{"type", "pipeline_state_stage"}, {"name", *stage}};
  return value;
}

json on_branch(const char* branch) {
  return {{"type", "pipeline_ref_target"}, {"ref_type", "branch"}, {"ref_name", branch}};
}

// pagelen follows the number of values, so an empty vector gives a well-formed page with no
// pipelines.
Reply page(const std::vector<json>& values) {
  return json_reply(json{{"page", 1}, {"pagelen", values.size()}, {"values", values}}.dump());
}

// A one-pipeline page that differs from the example only in its state, which keeps the detail's
// "#57" and "main" and the link fixed.
Reply in_state(const json& state) { return page({pipeline({{"state", state}})}); }

// Each case on a rig of its own, the item having these settings.
void expect_outcomes(std::span<const OutcomeCase> cases, const Settings& settings) {
  // A rig per case keeps one case's served reply and recorded requests from reaching the next.
  for (const auto& c : cases) {
    ProviderRig rig(account);
    expect_outcome(rig.answer(pipelines_path, c.reply, item(settings)), c);
  }
}

TEST(BitbucketCheck, FoldsTheNewestPipelinesStateIntoALevel) {
  // These cases fix the folding rules. A result decides over any stage. Without a result, stage
  // HALTED or PAUSED means "waiting for approval". State names are matched case-sensitively, and
  // unlisted ones are shown lowercased with underscores kept. A missing target or ref_name drops
  // the " · branch" suffix. A malformed shape gives "unexpected Bitbucket response" with the
  // pipelines page as link.
  const OutcomeCase cases[] = {
      {"documented example", Reply{200, {}, read_fixture("bitbucket/pipelines.json")}, Level::fail, "#57 failed · main",
       pipeline_57},
      {"successful", in_state(state("COMPLETED", "SUCCESSFUL")), Level::ok, "#57 successful · main", pipeline_57},
      {"error", in_state(state("COMPLETED", "ERROR")), Level::fail, "#57 error · main", pipeline_57},
      {"stopped", in_state(state("COMPLETED", "STOPPED")), Level::warn, "#57 stopped · main", pipeline_57},
      {"expired", in_state(state("COMPLETED", "EXPIRED")), Level::warn, "#57 expired · main", pipeline_57},
      {"result wins over stage", in_state(state("COMPLETED", "SUCCESSFUL", "PAUSED")), Level::ok,
       "#57 successful · main", pipeline_57},
      {"completed without result", in_state(state("COMPLETED")), Level::unknown, "#57 completed · main", pipeline_57},
      {"completed without result, halted", in_state(state("COMPLETED", {}, "HALTED")), Level::warn,
       "#57 waiting for approval · main", pipeline_57},
      {"paused", in_state(state("IN_PROGRESS", {}, "PAUSED")), Level::warn, "#57 waiting for approval · main",
       pipeline_57},
      {"pending and halted", in_state(state("PENDING", {}, "HALTED")), Level::warn, "#57 waiting for approval · main",
       pipeline_57},
      {"in progress", in_state(state("IN_PROGRESS", {}, "RUNNING")), Level::running, "#57 in progress · main",
       pipeline_57},
      {"pending", in_state(state("PENDING")), Level::running, "#57 pending · main", pipeline_57},
      {"unlisted state keeps underscores", in_state(state("SOME_STATE")), Level::unknown, "#57 some_state · main",
       pipeline_57},
      {"case matters", in_state(state("Completed", "SUCCESSFUL")), Level::unknown, "#57 completed · main", pipeline_57},
      {"no target", page({pipeline({{"target", nullptr}})}), Level::fail, "#57 failed", pipeline_57},
      {"target without ref_name", page({pipeline({{"target", {{"type", "pipeline_commit_target"}}}})}), Level::fail,
       "#57 failed", pipeline_57},
      {"no pipelines", page({}), Level::unknown, "no pipelines yet", pipelines_page},
      {"no values", json_reply(R"({"page":1,"pagelen":1})"), Level::unknown, "unexpected Bitbucket response",
       pipelines_page},
      {"state without name", in_state(json{{"type", "pipeline_state_pending"}}), Level::unknown,
       "unexpected Bitbucket response", pipelines_page},
      {"result without name", in_state(json{{"name", "COMPLETED"}, {"result", json::object()}}), Level::unknown,
       "unexpected Bitbucket response", pipelines_page},
      {"build number as text", page({pipeline({{"build_number", "57"}})}), Level::unknown,
       "unexpected Bitbucket response", pipelines_page},
      {"not JSON", json_reply("<html>"), Level::unknown, "unexpected Bitbucket response", pipelines_page},
      {"401", Reply{401, {}, ""}, Level::unknown, "Bitbucket rejected the credentials", pipelines_page},
      {"403", Reply{403, {}, ""}, Level::unknown, "the Bitbucket credentials aren't allowed to read that",
       pipelines_page},
      {"404", Reply{404, {}, R"({"type":"error","error":{"message":"Not found"}})"}, Level::unknown,
       "Bitbucket doesn't know that, it may have been deleted", pipelines_page},
      {"429", Reply{429, {}, ""}, Level::unknown, "Bitbucket is rate limiting quorvel", pipelines_page},
      {"500", Reply{500, {}, ""}, Level::unknown, "Bitbucket API 500", pipelines_page},
      {"no answer", Reply{200, {}, "", 0ms, ReplyFault::reset}, Level::unknown, "Bitbucket unreachable",
       pipelines_page},
  };
  // No branch here, so the page's only pipeline is the one judged.
  expect_outcomes(cases, {{"repo", "api"}});
}

TEST(BitbucketCheck, WithABranchTakesTheNewestPipelineOfThatBranch) {
  const json newest_elsewhere = pipeline({{"build_number", 60}, {"target", on_branch("dev")}});
  const json no_target = pipeline({{"build_number", 59}, {"target", nullptr}});
  const json running_on_main = pipeline({{"build_number", 58}, {"state", state("IN_PROGRESS")}});
  // Newest first: 60 on dev, 59 without target, 58 running on main, then the example 57 on main.
  const Reply mixed = page({newest_elsewhere, no_target, running_on_main, pipeline()});
  const OutcomeCase on_main[] = {
      {"newest of main", mixed, Level::running, "#58 in progress · main", pipelines_page + "/results/58"},
      {"none of main on the page", page({newest_elsewhere, no_target}), Level::unknown, "no pipelines yet",
       pipelines_page},
  };
  // With branch "main", 60 and 59 are skipped and 58, the first match, is judged; a page with no
  // main pipeline gives "no pipelines yet" without asking for more pages.
  expect_outcomes(on_main, {{"repo", "api"}, {"branch", "main"}});

  const OutcomeCase other_branches[] = {
      {"case matters", mixed, Level::unknown, "no pipelines yet", pipelines_page},
  };
  // "Main" matches no ref_name, since branch comparison is exact.
  expect_outcomes(other_branches, {{"repo", "api"}, {"branch", "Main"}});

  const OutcomeCase blank_branch[] = {
      {"blank branch takes the newest", mixed, Level::fail, "#60 failed · dev", pipelines_page + "/results/60"},
  };
  // A branch of only blanks counts as no branch, so the newest pipeline, #60 on dev, is judged.
  expect_outcomes(blank_branch, {{"repo", "api"}, {"branch", "  "}});
}

// With a branch the provider asks for 30 pipelines and filters them itself, while without one the
// single newest is enough; both sort by creation time, newest first.
TEST(BitbucketCheck, AsksForOnePipelineOrThirtyWithABranch) {
  ProviderRig rig(account);
  rig.server.on("GET", pipelines_path, page({}));
  ASSERT_TRUE(rig.check(item(), account).ok());
  ASSERT_TRUE(rig.check(item({{"repo", "api"}, {"branch", "main"}}), account).ok());

  const auto seen = rig.server.requests();
  ASSERT_EQ(seen.size(), 2u);
  // The first request also carries the token "tok" the rig holds for the account.
  expect_get(seen[0], {pipelines_path, "sort=-created_on&pagelen=1", "Bearer tok"});
  EXPECT_EQ(seen[1].query, "sort=-created_on&pagelen=30");
}

// Workspace and repo go into the path unchanged, with no trimming, and only blanks are escaped as
// %20; the page link keeps them raw.
TEST(BitbucketCheck, SlugsGoIntoThePathAsStoredWithBlanksEscaped) {
  const Account spaced{"bitbucket-1", "Acme", "bitbucket", {{"workspace", " acme"}}};
  ProviderRig rig(spaced);
  rig.server.on("GET", "/bitbucket/2.0/repositories/%20acme/my%20api/pipelines/", page({pipeline()}));
  const auto result = rig.check(item({{"repo", "my api"}}), spaced);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->detail, "#57 failed · main");
  EXPECT_EQ(result->url, "https://bitbucket.org/ acme/my api/pipelines/results/57");
}

// Setup gaps are errors, while a missing token is an outcome at unknown level that keeps the
// pipelines link; neither sends a request.
TEST(BitbucketCheck, SetupAndTokenFailures) {
  ProviderRig rig(account);
  const Account no_workspace{account.id, "Acme", "bitbucket", {}};
  // This item has no repo either, yet the workspace is reported, so the workspace is checked
  // first.
  EXPECT_EQ(rig.check(item({}), no_workspace).error(), "workspace is missing");
  EXPECT_EQ(rig.check(item({{"branch", "main"}}), account).error(), "repo is missing");

  const Account stranger{"bitbucket-2", "Other", "bitbucket", account.settings};
  const auto no_token = rig.check(item(), stranger);
  ASSERT_TRUE(no_token.ok());
  EXPECT_EQ(no_token->level, Level::unknown);
  EXPECT_EQ(no_token->detail, "no token \"bitbucket-2\" in keychain");
  EXPECT_EQ(no_token->url, pipelines_page);
  EXPECT_TRUE(rig.server.requests().empty());
}

// Unlike pipelines_path, this path has no trailing slash.
const std::string repositories_path = "/bitbucket/2.0/repositories/acme";

// The documented page with its second repository changed.
Reply second_repository(const json& changes) {
  json documented = json::parse(read_fixture("bitbucket/repositories.json"));
  // Only the second entry changes, so a failure shows that every entry is checked, not just the
  // first.
  documented["values"][1] = changed(documented["values"][1], changes);
  return json_reply(documented.dump());
}

// Beyond the fixture cases, builds a first page of 100 copies of the first repository with a
// "next" link and size 150; the expected answer is just those 100 rows, so the listing reads a
// single page.
std::vector<RemoteCase> repositories_cases() {
  json hundred = json::parse(read_fixture("bitbucket/repositories.json"));
  const json example = hundred["values"][0];
  hundred["values"] = json::array();
  for (int i = 0; i < 100; ++i) hundred["values"].push_back(example);
  hundred["next"] = "https://api.bitbucket.org/2.0/repositories/acme?page=2";
  hundred["size"] = 150;
  // The expected text for the 100 copies, comma-separated, in the listing's row format.
  std::string hundred_rows = "[";
  for (int i = 0; i < 100; ++i)
    hundred_rows += std::string(i ? "," : "") +
                    R"({"id":"api-gateway","name":"API Gateway","environment_id":null,"environment_name":null})";
  hundred_rows += "]";
  return {
      {"documented page", Reply{200, {}, read_fixture("bitbucket/repositories.json")},
       R"([{"id":"api-gateway","name":"API Gateway","environment_id":null,"environment_name":null},)"
       R"({"id":"web","name":"Web","environment_id":null,"environment_name":null}])"},
      {"first page of 150", json_reply(hundred.dump()), hundred_rows},
      {"no repositories", json_reply(R"({"pagelen":100,"size":0,"page":1,"values":[]})"), "[]"},
      {"no values", json_reply(R"({"pagelen":100,"size":0,"page":1})"), "error: unexpected Bitbucket response"},
      {"no slug", second_repository({{"slug", gone}}), "error: unexpected Bitbucket response"},
      {"name null", second_repository({{"name", nullptr}}), "error: unexpected Bitbucket response"},
      {"401", Reply{401, {}, ""}, "error: Bitbucket rejected the credentials"},
      {"403", Reply{403, {}, ""}, "error: the Bitbucket credentials aren't allowed to read that"},
      {"404", Reply{404, {}, ""}, "error: Bitbucket doesn't know that, it may have been deleted"},
      {"429", Reply{429, {}, ""}, "error: Bitbucket is rate limiting quorvel"},
      {"503", Reply{503, {}, ""}, "error: Bitbucket API 503"},
      {"no answer", Reply{200, {}, "", 0ms, ReplyFault::reset}, "error: Bitbucket unreachable"},
  };
}

// The listing sends one request with pagelen=100 sorted by update time, newest first, and both the
// bearer and Accept headers.
TEST(BitbucketListing, OnePageOfTheWorkspacesRepositories) {
  for (const auto& c : repositories_cases()) {
    ProviderRig rig(account);
    serve(rig.server, c.replies, repositories_path);
    EXPECT_EQ(as_text(rig.list(RemoteInput{{{"workspace", "acme"}}, "tok"})), c.answer) << c.name;
    const auto seen = rig.server.requests();
    ASSERT_EQ(seen.size(), 1u) << c.name;
    EXPECT_EQ(seen[0].path, repositories_path) << c.name;
    EXPECT_EQ(seen[0].query, "pagelen=100&sort=-updated_on") << c.name;
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok") << c.name;
    EXPECT_EQ(seen[0].header("Accept"), "application/json") << c.name;
  }
}

// Discovery reuses the listing's cases but asks for a single repository, pagelen=1, just to prove
// the token can read the workspace.
TEST(BitbucketDiscovery, TheWorkspaceIsTheCandidateOnceTheTokenCanReadIt) {
  for (const auto& c : repositories_cases()) {
    ProviderRig rig(account);
    serve(rig.server, c.replies, repositories_path);
    // Any readable page makes the workspace the one candidate; a failure is the listing's.
    const bool failed = c.answer.starts_with("error: ");
    // On success the candidate is the workspace itself as both key and name; an error keeps the
    // listing's text.
    EXPECT_EQ(as_text(rig.find(RemoteInput{{{"workspace", "acme"}}, "pasted"})),
              failed ? c.answer : R"([{"key":"acme","name":"acme"}])")
        << c.name;
    const auto seen = rig.server.requests();
    ASSERT_EQ(seen.size(), 1u) << c.name;
    EXPECT_EQ(seen[0].query, "pagelen=1") << c.name;
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer pasted") << c.name;
  }
}

// The pasted token is trimmed (" pasted\t" becomes "Bearer pasted"), but the workspace keeps its
// leading blank in the path (%20) and in the candidate.
TEST(BitbucketDiscovery, TheCommandKeepsTheWorkspaceAsTyped) {
  ProviderRig rig(account);
  rig.server.on("GET", "/bitbucket/2.0/repositories/%20acme", json_reply(R"({"values":[]})"));
  auto discover = [&](json options) { return rig.discover(" pasted\t", options); };
  // Without a workspace discovery fails before any request is made.
  EXPECT_EQ(discover(json::object()).error(), "Fill in workspace first");
  EXPECT_TRUE(rig.server.requests().empty());

  const auto found = discover({{"workspace", " acme"}});
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(candidates_json(*found), R"([{"key":" acme","name":" acme"}])");
  EXPECT_EQ(rig.server.requests().at(0).header("Authorization"), "Bearer pasted");
}

}  // namespace
