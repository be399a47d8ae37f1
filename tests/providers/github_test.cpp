/*
 * Tests the GitHub provider against a replay server. The status check asks for a repository's
 * recent workflow runs and judges the newest run that counts. The listing pages through the
 * repositories the token can see, and discovery offers the token's user. Each case starts from a
 * documented fixture changed in one member by the helpers, and most cases use a fresh ProviderRig,
 * so no route or recorded request carries over between them.
 */
#include "providers/github.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "provider_cases.hpp"
#include "provider_rig.hpp"
#include "remote_cases.hpp"

using namespace provider_tests;

namespace {

using namespace std::chrono_literals;

const Account account{"github-1", "Octo Cat", "github", {{"login", "octocat"}}};
// The replay server serves GitHub's API under the "/github" prefix.
const std::string runs_path = "/github/repos/acme/api/actions/runs";
const std::string run_page = "https://github.com/acme/api/actions/runs/30433642";

// The item names the account by id, so a check with another account finds no token under it.
Service item(Settings settings = {{"repo", "acme/api"}}) {
  return {"API", "project-1", "github", account.id, std::move(settings)};
}

// The documented example run (412, CI, completed success, "Fix login" and a body) changed.
json run(const json& changes = json::object()) {
  // changed applies each member of changes to a parsed copy of the first fixture run; gone removes
  // a member where nullptr sets it to null.
  return changed(json::parse(read_fixture("github/workflow_runs.json"))["workflow_runs"][0], changes);
}

// The runs endpoint wraps the list in an object with total_count beside workflow_runs.
Reply runs(const std::vector<json>& list) {
  return json_reply(json{{"total_count", list.size()}, {"workflow_runs", list}}.dump());
}

json finished(const char* conclusion) { return run({{"conclusion", conclusion}}); }
// An ongoing run has a status and a null conclusion, as the API reports a run that has not
// finished.
json ongoing(const char* status) { return run({{"status", status}, {"conclusion", nullptr}}); }

// Conclusions map to levels, with underscores shown as spaces: failure, timed_out and
// startup_failure fail; cancelled and action_required warn; anything else is unknown but still
// shown. Running statuses win over any conclusion, a status not in the table, such as "Completed",
// is unknown, and the detail falls back from conclusion to status to "unknown". Skipped and
// neutral runs are passed over, so with #411 after them, #411 is judged. One malformed run
// anywhere fails the whole reply, and failures carry no link.
TEST(GithubCheck, JudgesTheNewestRunThatCounts) {
  const auto none = std::nullopt;
  const OutcomeCase cases[] = {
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
      {"no status", runs({run({{"status", gone}})}), Level::unknown, "#412 success · CI · Fix login", run_page},
      {"neither status nor conclusion", runs({run({{"status", gone}, {"conclusion", gone}})}), Level::unknown,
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
      {"another run without a number", runs({run(), run({{"run_number", gone}})}), Level::unknown,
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
  // A fresh rig per case keeps each server route and request log apart.
  for (const auto& c : cases) {
    ProviderRig rig(account);
    rig.server.on("GET", runs_path, c.reply);
    expect_outcome(rig.check(item(), account), c);
  }
}

// The branch is percent-encoded into the query and a blank branch is left out, leaving per_page=10
// alone in the second request.
TEST(GithubCheck, SendsOneRequestWithGithubsHeaders) {
  ProviderRig rig(account);
  rig.server.on("GET", runs_path, runs({}));
  ASSERT_TRUE(rig.check(item({{"repo", "acme/api"}, {"branch", "release/2.x"}}), account).ok());
  ASSERT_TRUE(rig.check(item({{"repo", "acme/api"}, {"branch", "  "}}), account).ok());

  const auto seen = rig.server.requests();
  ASSERT_EQ(seen.size(), 2u);
  // The rig's default token is sent as "tok", with GitHub's media type as Accept.
  expect_get(seen[0], {runs_path, "per_page=10&branch=release%2F2.x", "Bearer tok", "application/vnd.github+json"});
  // The API version and user agent headers go with every request.
  EXPECT_EQ(seen[0].header("X-GitHub-Api-Version"), "2022-11-28");
  EXPECT_EQ(seen[0].header("User-Agent"), "quorvel");
  EXPECT_EQ(seen[1].query, "per_page=10");
}

TEST(GithubCheck, SetupAndTokenFailures) {
  ProviderRig rig(account);
  // A blank repo fails the check itself, even when a branch is set.
  const auto missing = rig.check(item({{"repo", " "}, {"branch", "main"}}), account);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "repo is missing");

  const Account stranger{"github-2", "Nobody", "github", {}};
  // A stranger account has no token, which gives an unknown outcome with no link and sends no
  // request.
  const auto no_token = rig.check(item(), stranger);
  ASSERT_TRUE(no_token.ok());
  EXPECT_EQ(no_token->level, Level::unknown);
  EXPECT_EQ(no_token->detail, "no token \"github-2\" in keychain");
  EXPECT_EQ(no_token->url, std::nullopt);
  EXPECT_TRUE(rig.server.requests().empty());
}

// `count` repositories shaped like the documented ones, named acme/r{page}-{i}.
json repos(int page, int count) {
  const json example = json::parse(read_fixture("github/repos.json"))[0];
  json list = json::array();
  for (int i = 0; i < count; ++i) {
    json repo = example;
    repo["name"] = "r" + std::to_string(page) + "-" + std::to_string(i);
    repo["full_name"] = "acme/" + repo["name"].get<std::string>();
    list.push_back(repo);
  }
  return list;
}

Reply repo_page(int page, int count) { return json_reply(repos(page, count).dump()); }

// The ids of pages of the given sizes made by repos().
std::vector<std::string> repo_ids(const std::vector<int>& sizes) {
  std::vector<std::string> ids;
  for (std::size_t page = 0; page < sizes.size(); ++page)
    for (int i = 0; i < sizes[page]; ++i) ids.push_back("acme/r" + std::to_string(page + 1) + "-" + std::to_string(i));
  return ids;
}

// Only the middle of three repositories is changed, so a single bad entry has to fail the whole
// page.
Reply broken_page(const char* key, const json& value) {
  json list = repos(1, 3);
  list[1] = changed(list[1], {{key, value}});
  return json_reply(list.dump());
}

// Pages hold 100 repositories; a shorter page ends the listing, a full one asks for the next, so
// exactly one hundred costs a second, empty request. Listing stops after ten pages, and a failure
// on any page drops every row already read.
TEST(GithubListing, PagesThroughTheRepositoriesTheTokenCanSee) {
  std::vector<Reply> fifteen_hundred;
  // Fifteen full pages are prepared but only ten are asked for, so at most 1000 rows come back.
  for (int page = 1; page <= 15; ++page) fifteen_hundred.push_back(repo_page(page, 100));
  const struct {
    const char* name;
    std::vector<Reply> pages;
    int requests;
    std::vector<std::string> ids;
    std::string error;
  } cases[] = {
      {"none", {json_reply("[]")}, 1, {}, ""},
      {"a short page", {repo_page(1, 3)}, 1, repo_ids({3}), ""},
      {"exactly one hundred", {repo_page(1, 100), repo_page(2, 0)}, 2, repo_ids({100}), ""},
      {"two hundred and fifty",
       {repo_page(1, 100), repo_page(2, 100), repo_page(3, 50)},
       3,
       repo_ids({100, 100, 50}),
       ""},
      {"ten pages at most", fifteen_hundred, 10, repo_ids(std::vector<int>(10, 100)), ""},
      {"third page fails", {repo_page(1, 100), repo_page(2, 100), Reply{500, {}, ""}}, 3, {}, "GitHub API 500"},
      {"second page unreadable", {repo_page(1, 100), json_reply("[{")}, 2, {}, "unexpected GitHub response"},
      {"no private", {broken_page("private", gone)}, 1, {}, "unexpected GitHub response"},
      {"private as text", {broken_page("private", "true")}, 1, {}, "unexpected GitHub response"},
      {"full_name null", {broken_page("full_name", nullptr)}, 1, {}, "unexpected GitHub response"},
      {"an object", {json_reply(R"({"repositories":[]})")}, 1, {}, "unexpected GitHub response"},
      {"401", {Reply{401, {}, ""}}, 1, {}, "GitHub rejected the token"},
      {"403", {Reply{403, {}, ""}}, 1, {}, "GitHub refused: the token lacks access or the rate limit is used up"},
  };
  for (const auto& c : cases) {
    ProviderRig rig(account);
    // serve_pages answers successive requests on the path with the given pages in order.
    serve_pages(rig.server, "/github/user/repos", c.pages);
    const auto rows = rig.list(RemoteInput{{}, "tok"});
    expect_rows(rows, c.ids, c.error, c.name);
    const auto seen = rig.server.requests();
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(c.requests)) << c.name;
    for (int page = 1; page <= c.requests; ++page) {
      EXPECT_EQ(seen[page - 1].path, "/github/user/repos") << c.name;
      // Each page request carries the same sort and size, with the page number counting up from 1.
      EXPECT_EQ(seen[page - 1].query, "sort=pushed&per_page=100&page=" + std::to_string(page)) << c.name;
    }
  }
}

// The private flag becomes "Private" or "Public" as the environment name, and full_name is both id
// and name.
TEST(GithubListing, RowsNameTheRepositoryAndItsVisibility) {
  ProviderRig rig(account);
  rig.server.on("GET", "/github/user/repos", Reply{200, {}, read_fixture("github/repos.json")});
  const auto rows = rig.list(RemoteInput{{}, " stored tok"});
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ(remote_items_json(*rows),
            R"([{"id":"acme/api","name":"acme/api","environment_id":null,"environment_name":"Private"},)"
            R"({"id":"octocat/Hello-World","name":"octocat/Hello-World","environment_id":null,)"
            R"("environment_name":"Public"}])");
  const auto seen = rig.server.requests().at(0);
  EXPECT_EQ(seen.method, "GET");
  // The listing sends the stored token as it is, leading space included, unlike discovery, which
  // trims a pasted one.
  EXPECT_EQ(seen.header("Authorization"), "Bearer  stored tok");
  EXPECT_EQ(seen.header("Accept"), "application/vnd.github+json");
  EXPECT_EQ(seen.header("X-GitHub-Api-Version"), "2022-11-28");
}

json user(const json& changes) { return changed(json::parse(read_fixture("github/user.json")), changes); }

// The login is the key; a null or absent name falls back to the login, but an empty name is kept.
// A non-text name or a missing login fails. The 404 message speaks of a repository even for this
// user request.
TEST(GithubDiscovery, TheTokensUserIsTheOneCandidate) {
  const RemoteCase cases[] = {
      {"documented user", Reply{200, {}, read_fixture("github/user.json")},
       R"([{"key":"octocat","name":"The Octocat"}])"},
      {"name null", json_reply(user({{"name", nullptr}}).dump()), R"([{"key":"octocat","name":"octocat"}])"},
      {"no name", json_reply(user({{"name", gone}}).dump()), R"([{"key":"octocat","name":"octocat"}])"},
      {"empty name", json_reply(user({{"name", ""}}).dump()), R"([{"key":"octocat","name":""}])"},
      {"no login", json_reply(user({{"login", gone}}).dump()), "error: unexpected GitHub response"},
      {"name not text", json_reply(user({{"name", 1}}).dump()), "error: unexpected GitHub response"},
      {"401", Reply{401, {}, ""}, "error: GitHub rejected the token"},
      {"429", Reply{429, {}, ""}, "error: GitHub refused: the token lacks access or the rate limit is used up"},
      {"404", Reply{404, {}, ""}, "error: GitHub can't find that repository, or the token can't see it"},
      {"502", Reply{502, {}, ""}, "error: GitHub API 502"},
      {"no answer", Reply{200, {}, "", 0ms, ReplyFault::reset}, "error: GitHub unreachable"},
  };
  for (const auto& c : cases) {
    ProviderRig rig(account);
    // RemoteCase gives its replies to serve, which answers requests on the user path with them.
    serve(rig.server, c.replies, "/github/user");
    const auto found = rig.find(RemoteInput{{}, "pasted"});
    EXPECT_EQ(as_text(found), c.answer) << c.name;
    const auto seen = rig.server.requests();
    ASSERT_EQ(seen.size(), 1u) << c.name;
    // The user request carries no query.
    EXPECT_EQ(seen[0].query, "") << c.name;
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer pasted") << c.name;
    EXPECT_EQ(seen[0].header("X-GitHub-Api-Version"), "2022-11-28") << c.name;
  }
}

TEST(GithubDiscovery, TheCommandTrimsThePastedToken) {
  ProviderRig rig(account);
  rig.server.on("GET", "/github/user", Reply{200, {}, read_fixture("github/user.json")});
  // Discovery needs no options, so null is accepted, and the pasted token loses its leading and
  // trailing whitespace, including tab, carriage return and newline.
  const auto found = rig.discover(" \tpasted tok\r\n", nullptr);
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(candidates_json(*found), R"([{"key":"octocat","name":"The Octocat"}])");
  EXPECT_EQ(rig.server.requests().at(0).header("Authorization"), "Bearer pasted tok");
}

}  // namespace
