#include "providers/github.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "provider_harness.hpp"

namespace {

using namespace std::chrono_literals;

const Account account{"github-1", "Octo Cat", "github", {{"login", "octocat"}}};
const std::string runs_path = "/github/repos/acme/api/actions/runs";
const std::string run_page = "https://github.com/acme/api/actions/runs/30433642";

Service item(Settings settings = {{"repo", "acme/api"}}) {
  return {"API", "project-1", "github", account.id, std::move(settings)};
}

// One member of the documented run changed, or removed when no value is given.
struct Change {
  std::string key;
  std::optional<json> value;
};

// The documented example run (412, CI, completed success, "Fix login" and a body) changed.
json run(const std::vector<Change>& changes = {}) {
  json example = json::parse(read_fixture("github/workflow_runs.json"))["workflow_runs"][0];
  for (const auto& change : changes) {
    if (change.value) example[change.key] = *change.value;
    else example.erase(change.key);
  }
  return example;
}

Reply runs(const std::vector<json>& list) {
  return json_reply(json{{"total_count", list.size()}, {"workflow_runs", list}}.dump());
}

json finished(const char* conclusion) { return run({{"conclusion", conclusion}}); }
json ongoing(const char* status) { return run({{"status", status}, {"conclusion", nullptr}}); }

TEST(GithubCheck, JudgesTheNewestRunThatCounts) {
  const auto none = std::nullopt;
  const struct {
    const char* name;
    Reply reply;
    Level level;
    std::string detail;
    std::optional<std::string> url;
  } cases[] = {
      {"documented example", Reply{200, {}, read_fixture("github/workflow_runs.json")}, Level::ok,
       "#412 success · CI · Fix login", run_page},
      {"failure", runs({finished("failure")}), Level::fail, "#412 failure · CI · Fix login", run_page},
      {"timed out", runs({finished("timed_out")}), Level::fail, "#412 timed out · CI · Fix login", run_page},
      {"startup failure", runs({finished("startup_failure")}), Level::fail, "#412 startup failure · CI · Fix login",
       run_page},
      {"cancelled", runs({finished("cancelled")}), Level::warn, "#412 cancelled · CI · Fix login", run_page},
      {"action required", runs({finished("action_required")}), Level::warn, "#412 action required · CI · Fix login",
       run_page},
      {"conclusion not in the table", runs({finished("stale")}), Level::unknown, "#412 stale · CI · Fix login",
       run_page},
      {"completed without conclusion", runs({run({{"conclusion", nullptr}})}), Level::unknown,
       "#412 completed · CI · Fix login", run_page},
      {"in progress", runs({ongoing("in_progress")}), Level::running, "#412 in progress · CI · Fix login", run_page},
      {"queued", runs({ongoing("queued")}), Level::running, "#412 queued · CI · Fix login", run_page},
      {"waiting", runs({ongoing("waiting")}), Level::running, "#412 waiting · CI · Fix login", run_page},
      {"pending", runs({ongoing("pending")}), Level::running, "#412 pending · CI · Fix login", run_page},
      {"requested", runs({ongoing("requested")}), Level::running, "#412 requested · CI · Fix login", run_page},
      {"running with a conclusion", runs({run({{"status", "in_progress"}})}), Level::running,
       "#412 success · CI · Fix login", run_page},
      {"status not in the table", runs({run({{"status", "Completed"}})}), Level::unknown,
       "#412 success · CI · Fix login", run_page},
      {"no status", runs({run({{"status", {}}})}), Level::unknown, "#412 success · CI · Fix login", run_page},
      {"neither status nor conclusion", runs({run({{"status", {}}, {"conclusion", {}}})}), Level::unknown,
       "#412 unknown · CI · Fix login", run_page},
      {"no workflow name", runs({run({{"name", nullptr}})}), Level::ok, "#412 success · workflow · Fix login",
       run_page},
      {"no head commit", runs({run({{"head_commit", nullptr}})}), Level::ok, "#412 success · CI", run_page},
      {"blank first line", runs({run({{"head_commit", json{{"message", " \t\r\nsecond line"}}}})}), Level::ok,
       "#412 success · CI", run_page},
      {"no run page", runs({run({{"html_url", nullptr}})}), Level::ok, "#412 success · CI · Fix login", none},
      {"skipped and neutral pass", runs({finished("skipped"), finished("neutral"), run({{"run_number", 411}})}),
       Level::ok, "#411 success · CI · Fix login", run_page},
      {"only skipped and neutral", runs({finished("skipped"), finished("neutral")}), Level::unknown,
       "no workflow runs yet", "https://github.com/acme/api/actions"},
      {"no runs", runs({}), Level::unknown, "no workflow runs yet", "https://github.com/acme/api/actions"},
      {"another run without a number", runs({run(), run({{"run_number", {}}})}), Level::unknown,
       "unexpected GitHub response", none},
      {"number as text", runs({run({{"run_number", "412"}})}), Level::unknown, "unexpected GitHub response", none},
      {"negative number", runs({run({{"run_number", -1}})}), Level::unknown, "unexpected GitHub response", none},
      {"commit message not text", runs({run({{"head_commit", json{{"message", 7}}}})}), Level::unknown,
       "unexpected GitHub response", none},
      {"no workflow_runs", json_reply(R"({"total_count":0})"), Level::unknown, "unexpected GitHub response", none},
      {"repeated member", json_reply(R"({"workflow_runs":[],"workflow_runs":[]})"), Level::unknown,
       "unexpected GitHub response", none},
      {"not JSON", json_reply("<html>"), Level::unknown, "unexpected GitHub response", none},
      {"body never finishes", Reply{200, {}, "{}", 0ms, ReplyFault::stall}, Level::unknown,
       "unexpected GitHub response", none},
      {"401", Reply{401, {}, R"({"message":"Bad credentials"})"}, Level::unknown, "GitHub rejected the token", none},
      {"403", Reply{403, {}, "{}"}, Level::unknown,
       "GitHub refused: the token lacks access or the rate limit is used up", none},
      {"429", Reply{429, {}, "{}"}, Level::unknown,
       "GitHub refused: the token lacks access or the rate limit is used up", none},
      {"404", Reply{404, {}, R"({"message":"Not Found"})"}, Level::unknown,
       "GitHub can't find that repository, or the token can't see it", none},
      {"500", Reply{500, {}, ""}, Level::unknown, "GitHub API 500", none},
      {"no answer", Reply{200, {}, "", 0ms, ReplyFault::reset}, Level::unknown, "GitHub unreachable", none},
  };
  for (const auto& c : cases) {
    ReplayServer server;
    server.on("GET", runs_path, c.reply);
    ProviderHarness harness(server, account);
    const auto result = harness.check(&github::check, item(), account);
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
    EXPECT_EQ(result->level, c.level) << c.name;
    EXPECT_EQ(result->detail, c.detail) << c.name;
    EXPECT_EQ(result->url, c.url) << c.name;
  }
}

TEST(GithubCheck, SendsOneRequestWithGithubsHeaders) {
  ReplayServer server;
  server.on("GET", runs_path, runs({}));
  ProviderHarness harness(server, account);
  ASSERT_TRUE(harness.check(&github::check, item({{"repo", "acme/api"}, {"branch", "release/2.x"}}), account).ok());
  ASSERT_TRUE(harness.check(&github::check, item({{"repo", "acme/api"}, {"branch", "  "}}), account).ok());

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, runs_path);
  EXPECT_EQ(seen[0].query, "per_page=10&branch=release%2F2.x");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(seen[0].header("Accept"), "application/vnd.github+json");
  EXPECT_EQ(seen[0].header("X-GitHub-Api-Version"), "2022-11-28");
  EXPECT_EQ(seen[0].header("User-Agent"), "quorvel");
  EXPECT_EQ(seen[1].query, "per_page=10");
}

TEST(GithubCheck, SetupAndTokenFailures) {
  ReplayServer server;
  ProviderHarness harness(server, account);
  const auto missing = harness.check(&github::check, item({{"repo", " "}, {"branch", "main"}}), account);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "repo is missing");

  const Account stranger{"github-2", "Nobody", "github", {}};
  const auto no_token = harness.check(&github::check, item(), stranger);
  ASSERT_TRUE(no_token.ok());
  EXPECT_EQ(no_token->level, Level::unknown);
  EXPECT_EQ(no_token->detail, "no token \"github-2\" in keychain");
  EXPECT_EQ(no_token->url, std::nullopt);
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
