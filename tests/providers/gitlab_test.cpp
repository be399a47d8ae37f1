/*
 * Tests the GitLab provider against a replay server standing in for a self-hosted instance. The
 * account's host setting is the server's own URL, which exists only once the rig exists, so most
 * tests build the rig with an empty host and then replace rig.account. The status check judges the
 * newest pipeline of a project given by id or by path. The listing pages through the token user's
 * projects, and discovery offers that user. Host rules (a scheme, https except for the loopback
 * server, trailing slashes dropped) are checked before any request.
 */
#include "providers/gitlab.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "provider_cases.hpp"
#include "provider_rig.hpp"
#include "remote_cases.hpp"

using namespace provider_tests;

namespace {

using namespace std::chrono_literals;

// The project id goes straight into the path; a path-style project is encoded, as the later test
// shows.
const std::string pipelines_path = "/api/v4/projects/42/pipelines";
const std::string pipeline_page = "https://gitlab.example.com/acme/api/-/pipelines/812";

Account account_at(std::string host) {
  return {"gitlab-1", "Acme GitLab", "gitlab", {{"host", std::move(host)}, {"username", "octo"}}};
}

// project_id is text; a numeric project_id counts as missing.
Service item(Settings settings = {{"project_id", "42"}}) {
  return {"API", "project-1", "gitlab", "gitlab-1", std::move(settings)};
}

// The documented example pipeline (812, success, on main) with members replaced.
json pipeline(const json& changes = json::object()) {
  return changed(json::parse(read_fixture("gitlab/pipelines.json"))[0], changes);
}

Reply pipelines(const std::vector<json>& list) { return json_reply(json(list).dump()); }
Reply in_state(const char* status) { return pipelines({pipeline({{"status", status}})}); }

// The outcome on a rig of its own whose account's host is the rig's server.
Result<CheckOutcome> check_once(const Reply& reply) {
  ProviderRig rig(account_at(""));
  rig.account = account_at(rig.server.base_url());
  return rig.answer(pipelines_path, reply, item());
}

// Statuses map to levels case by case, with underscores shown as spaces: failed fails; canceled,
// canceling and manual warn; created, waiting_for_resource, preparing, pending, running and
// scheduled are running; skipped and a differently cased "Success" are unknown. The ref follows
// the number when present and web_url is the link. Only the first pipeline is judged, yet a
// malformed later one still fails the reply. Unlike GitHub, having no pipelines gives no link.
TEST(GitlabCheck, JudgesTheNewestPipeline) {
  const auto none = std::nullopt;
  const OutcomeCase cases[] = {
      {"documented example", Reply{200, {}, read_fixture("gitlab/pipelines.json")}, Level::ok, "#812 success · main",
       pipeline_page},
      {"failed", in_state("failed"), Level::fail, "#812 failed · main", pipeline_page},
      {"canceled", in_state("canceled"), Level::warn, "#812 canceled · main", pipeline_page},
      {"canceling", in_state("canceling"), Level::warn, "#812 canceling · main", pipeline_page},
      {"manual", in_state("manual"), Level::warn, "#812 manual · main", pipeline_page},
      {"created", in_state("created"), Level::running, "#812 created · main", pipeline_page},
      {"waiting for resource", in_state("waiting_for_resource"), Level::running, "#812 waiting for resource · main",
       pipeline_page},
      {"preparing", in_state("preparing"), Level::running, "#812 preparing · main", pipeline_page},
      {"pending", in_state("pending"), Level::running, "#812 pending · main", pipeline_page},
      {"running", in_state("running"), Level::running, "#812 running · main", pipeline_page},
      {"scheduled", in_state("scheduled"), Level::running, "#812 scheduled · main", pipeline_page},
      {"skipped", in_state("skipped"), Level::unknown, "#812 skipped · main", pipeline_page},
      {"case matters", in_state("Success"), Level::unknown, "#812 Success · main", pipeline_page},
      {"no ref", pipelines({pipeline({{"ref", nullptr}})}), Level::ok, "#812 success", pipeline_page},
      {"no page", pipelines({pipeline({{"web_url", nullptr}})}), Level::ok, "#812 success · main", none},
      {"only the first counts", pipelines({pipeline(), pipeline({{"id", 811}, {"status", "failed"}})}), Level::ok,
       "#812 success · main", pipeline_page},
      {"no pipelines", pipelines({}), Level::unknown, "no pipelines yet", none},
      {"a later one without status", pipelines({pipeline(), pipeline({{"status", nullptr}})}), Level::unknown,
       "unexpected GitLab response", none},
      {"negative id", pipelines({pipeline({{"id", -812}})}), Level::unknown, "unexpected GitLab response", none},
      {"id as text", pipelines({pipeline({{"id", "812"}})}), Level::unknown, "unexpected GitLab response", none},
      {"an object", json_reply(pipeline().dump()), Level::unknown, "unexpected GitLab response", none},
      {"not JSON", json_reply("<html>"), Level::unknown, "unexpected GitLab response", none},
      {"401", Reply{401, {}, R"({"message":"401 Unauthorized"})"}, Level::unknown, "GitLab rejected the credentials",
       none},
      {"403", Reply{403, {}, "{}"}, Level::unknown, "the GitLab credentials aren't allowed to read that", none},
      {"404", Reply{404, {}, R"({"message":"404 Project Not Found"})"}, Level::unknown,
       "GitLab doesn't know that, it may have been deleted", none},
      {"429", Reply{429, {}, "{}"}, Level::unknown, "GitLab is rate limiting quorvel", none},
      {"502", Reply{502, {}, ""}, Level::unknown, "GitLab API 502", none},
      {"no answer", Reply{200, {}, "", 0ms, ReplyFault::reset}, Level::unknown, "GitLab unreachable", none},
  };
  for (const auto& c : cases) expect_outcome(check_once(c.reply), c);
}

// The route is registered before the account changes, since routes belong to the server and not to
// the account.
TEST(GitlabCheck, AsksTheAccountsHostForTheNewestPipeline) {
  ProviderRig rig(account_at(""));
  rig.server.on("GET", "/gitlab" + pipelines_path, pipelines({}));
  // The doubled trailing slash after the "/gitlab" prefix is dropped, so requests land on
  // "/gitlab/api/v4/...".
  rig.account = account_at(rig.server.base_url() + "/gitlab//");
  ASSERT_TRUE(rig.check(item({{"project_id", "42"}, {"branch", "v1.0"}})).ok());
  ASSERT_TRUE(rig.check(item({{"project_id", "42"}, {"branch", " "}})).ok());

  const auto seen = rig.server.requests();
  ASSERT_EQ(seen.size(), 2u);
  // The query asks for one pipeline, newest id first; the branch is added as ref and the dot stays
  // as it is.
  expect_get(seen[0], {"/gitlab" + pipelines_path, "per_page=1&order_by=id&sort=desc&ref=v1.0", "Bearer tok"});
  EXPECT_EQ(seen[1].query, "per_page=1&order_by=id&sort=desc");
}

// GitLab takes a project by id or by its path with the slashes encoded.
TEST(GitlabCheck, AsksForAProjectGivenByItsPath) {
  ProviderRig rig(account_at(""));
  rig.server.on("GET", "/api/v4/projects/acme%2Fapi/pipelines", pipelines({}));
  rig.account = account_at(rig.server.base_url());
  ASSERT_TRUE(rig.check(item({{"project_id", "acme/api"}})).ok());
  const auto seen = rig.server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/api/v4/projects/acme%2Fapi/pipelines");
}

// The host is checked before the project: in "no host" both are absent and the host error wins,
// and a blank host fails even with a project. A numeric project_id also counts as missing. All of
// these fail the check itself, before any request.
TEST(GitlabCheck, SetupFailuresComeBeforeAnyRequest) {
  ProviderRig rig(account_at(""));
  const struct {
    const char* name;
    Settings account;
    Settings item;
    std::string error;
  } cases[] = {
      {"no host", {{"username", "octo"}}, {}, "host is missing"},
      {"blank host", {{"host", "  "}}, {{"project_id", "42"}}, "host is missing"},
      {"no project", {{"host", rig.server.base_url()}}, {{"branch", "main"}}, "project_id is missing"},
      {"numeric project", {{"host", rig.server.base_url()}}, {{"project_id", 42}}, "project_id is missing"},
  };
  for (const auto& c : cases) {
    const Account account{"gitlab-1", "Acme GitLab", "gitlab", c.account};
    const auto result = rig.check(item(c.item), account);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
  EXPECT_TRUE(rig.server.requests().empty());
}

// Unusable hosts give an unknown outcome instead of an error and send nothing. A host without a
// scheme is unreachable. Plain http is refused whatever the scheme's case, and a loopback address
// written before "@" does not make the real host local.
TEST(GitlabCheck, HostsThatGetNoRequest) {
  ProviderRig rig(account_at(""));
  rig.server.on("GET", pipelines_path, pipelines({}));
  const auto address = rig.server.base_url().substr(std::string("http://").size());
  const struct {
    const char* name;
    std::string host;
    std::string detail;
  } cases[] = {
      {"no scheme", address, "GitLab unreachable"},
      {"plain http elsewhere", "http://gitlab.example.com", "the host must start with https://"},
      {"plain http in capitals", "HTTP://gitlab.example.com/", "the host must start with https://"},
      {"loopback name as user", "http://127.0.0.1:80@gitlab.example.com", "the host must start with https://"},
  };
  for (const auto& c : cases) {
    const auto result = rig.check(item(), account_at(c.host));
    ASSERT_TRUE(result.ok()) << c.name;
    EXPECT_EQ(result->level, Level::unknown) << c.name;
    EXPECT_EQ(result->detail, c.detail) << c.name;
  }
  EXPECT_TRUE(rig.server.requests().empty());

  // Plain http to localhost is allowed, so this request reaches the server and finds its empty
  // pipeline list.
  const Account local = account_at("http://localhost:" + std::to_string(rig.server.port()));
  EXPECT_EQ(rig.check(item(), local)->detail, "no pipelines yet");
}

TEST(GitlabCheck, MissingTokenIsAnOutcome) {
  ProviderRig rig(account_at(""));
  rig.account = account_at(rig.server.base_url());
  // The stranger shares the host but has another id, so only the token lookup fails and the
  // outcome carries no link.
  const Account stranger{"gitlab-2", "Other", "gitlab", rig.account.settings};
  const auto result = rig.check(item(), stranger);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->level, Level::unknown);
  EXPECT_EQ(result->detail, "no token \"gitlab-2\" in keychain");
  EXPECT_EQ(result->url, std::nullopt);
}

// `count` projects shaped like the documented ones, ids page * 1000 + i.
Reply project_page(int page, int count) {
  const json example = json::parse(read_fixture("gitlab/projects.json"))[0];
  json list = json::array();
  for (int i = 0; i < count; ++i) {
    json project = example;
    project["id"] = page * 1000 + i;
    project["path_with_namespace"] = "acme/p" + std::to_string(page * 1000 + i);
    list.push_back(project);
  }
  return json_reply(list.dump());
}

// Row ids are the numeric project ids as text, so sizes {100} give "1000" to "1099".
std::vector<std::string> project_ids(const std::vector<int>& sizes) {
  std::vector<std::string> ids;
  for (std::size_t page = 0; page < sizes.size(); ++page)
    for (int i = 0; i < sizes[page]; ++i) ids.push_back(std::to_string((page + 1) * 1000 + i));
  return ids;
}

Reply one_project(const json& changes) {
  return json_reply(json::array({changed(json::parse(read_fixture("gitlab/projects.json"))[0], changes)}).dump());
}

// Paging follows the same rules as the GitHub listing: 100 per page, an empty extra request after
// a full last page, ten pages at most, and no rows if any page fails. The id must be a whole,
// non-negative number, and the path must be present.
TEST(GitlabListing, PagesThroughTheProjectsOfTheTokensUser) {
  std::vector<Reply> fifteen_hundred;
  for (int page = 1; page <= 15; ++page) fifteen_hundred.push_back(project_page(page, 100));
  const struct {
    const char* name;
    std::vector<Reply> pages;
    int requests;
    std::vector<std::string> ids;
    std::string error;
  } cases[] = {
      {"none", {json_reply("[]")}, 1, {}, ""},
      {"exactly one hundred", {project_page(1, 100), project_page(2, 0)}, 2, project_ids({100}), ""},
      {"two and a half pages",
       {project_page(1, 100), project_page(2, 100), project_page(3, 50)},
       3,
       project_ids({100, 100, 50}),
       ""},
      {"ten pages at most", fifteen_hundred, 10, project_ids(std::vector<int>(10, 100)), ""},
      {"second page forbidden",
       {project_page(1, 100), Reply{403, {}, ""}},
       2,
       {},
       "the GitLab credentials aren't allowed to read that"},
      {"negative id", {one_project({{"id", -42}})}, 1, {}, "unexpected GitLab response"},
      {"id as text", {one_project({{"id", "42"}})}, 1, {}, "unexpected GitLab response"},
      {"id with a fraction", {one_project({{"id", 42.5}})}, 1, {}, "unexpected GitLab response"},
      {"no path", {one_project({{"path_with_namespace", gone}})}, 1, {}, "unexpected GitLab response"},
      {"an object", {json_reply(R"({"message":"ok"})")}, 1, {}, "unexpected GitLab response"},
      {"401", {Reply{401, {}, ""}}, 1, {}, "GitLab rejected the credentials"},
      {"404", {Reply{404, {}, ""}}, 1, {}, "GitLab doesn't know that, it may have been deleted"},
      {"429", {Reply{429, {}, ""}}, 1, {}, "GitLab is rate limiting quorvel"},
  };
  for (const auto& c : cases) {
    ProviderRig rig(account_at(""));
    serve_pages(rig.server, "/api/v4/projects", c.pages);
    rig.account = account_at(rig.server.base_url());
    // The listing takes its host from RemoteInput, not from rig.account.
    const auto rows = rig.list(RemoteInput{{{"host", rig.server.base_url()}}, "tok"});
    expect_rows(rows, c.ids, c.error, c.name);
    const auto seen = rig.server.requests();
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(c.requests)) << c.name;
    for (int page = 1; page <= c.requests; ++page) {
      EXPECT_EQ(seen[page - 1].path, "/api/v4/projects") << c.name;
      EXPECT_EQ(seen[page - 1].query,
                "membership=true&simple=true&order_by=last_activity_at&per_page=100&page=" + std::to_string(page))
          << c.name;
    }
  }
}

TEST(GitlabListing, RowsCarryTheIdAndPathFromTheAccountsHost) {
  ProviderRig rig(account_at(""));
  rig.server.on("GET", "/gitlab/api/v4/projects", Reply{200, {}, read_fixture("gitlab/projects.json")});
  rig.account = account_at(rig.server.base_url());
  // rig.account points at the bare server, yet the request lands under "/gitlab", so the host in
  // the input is the one used, with its trailing slashes dropped.
  const auto rows = rig.list(RemoteInput{{{"host", rig.server.base_url() + "/gitlab//"}}, "tok"});
  ASSERT_TRUE(rows.ok()) << rows.error();
  // The row name is path_with_namespace, and projects carry no environment name.
  EXPECT_EQ(remote_items_json(*rows),
            R"([{"id":"42","name":"acme/api","environment_id":null,"environment_name":null},)"
            R"({"id":"7","name":"octo/dotfiles","environment_id":null,"environment_name":null}])");
  const auto seen = rig.server.requests().at(0);
  EXPECT_EQ(seen.header("Authorization"), "Bearer tok");
  EXPECT_EQ(seen.header("Accept"), "application/json");

  // An http host fails the listing itself, and the unchanged request count shows nothing was sent.
  const auto refused = rig.list(RemoteInput{{{"host", "http://gitlab.example.com/"}}, "tok"});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "the host must start with https://");
  EXPECT_EQ(rig.server.requests().size(), 1u);
}

json user(const json& changes) { return changed(json::parse(read_fixture("gitlab/user.json")), changes); }

// The username is the key; a null or absent name falls back to it, an empty name is kept, and a
// missing username fails. The host's path prefix and trailing slash lead to
// "/self-hosted/api/v4/user".
TEST(GitlabDiscovery, TheTokensUserAtTheHostIsTheOneCandidate) {
  const RemoteCase cases[] = {
      {"documented user", Reply{200, {}, read_fixture("gitlab/user.json")}, R"([{"key":"octo","name":"Octo Cat"}])"},
      {"name null", json_reply(user({{"name", nullptr}}).dump()), R"([{"key":"octo","name":"octo"}])"},
      {"no name", json_reply(user({{"name", gone}}).dump()), R"([{"key":"octo","name":"octo"}])"},
      {"empty name", json_reply(user({{"name", ""}}).dump()), R"([{"key":"octo","name":""}])"},
      {"no username", json_reply(user({{"username", gone}}).dump()), "error: unexpected GitLab response"},
      {"401", Reply{401, {}, R"({"message":"401 Unauthorized"})"}, "error: GitLab rejected the credentials"},
      {"500", Reply{500, {}, ""}, "error: GitLab API 500"},
      {"no answer", Reply{200, {}, "", 0ms, ReplyFault::reset}, "error: GitLab unreachable"},
  };
  for (const auto& c : cases) {
    ProviderRig rig(account_at(""));
    serve(rig.server, c.replies, "/self-hosted/api/v4/user");
    rig.account = account_at(rig.server.base_url());
    const auto found = rig.find(RemoteInput{{{"host", rig.server.base_url() + "/self-hosted/"}}, "pasted"});
    EXPECT_EQ(as_text(found), c.answer) << c.name;
    const auto seen = rig.server.requests();
    ASSERT_EQ(seen.size(), 1u) << c.name;
    EXPECT_EQ(seen[0].query, "") << c.name;
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer pasted") << c.name;
    EXPECT_EQ(seen[0].header("Accept"), "application/json") << c.name;
  }
}

// Unlike the check, discovery turns host problems into errors: no options give "Fill in host
// first", a host without a scheme is unreachable and plain http is refused, all before any
// request. Once the host is usable, the pasted token is trimmed of its newline and spaces.
TEST(GitlabDiscovery, TheCommandNeedsAHostAndSendsNothingWithoutAScheme) {
  ProviderRig rig(account_at(""));
  rig.server.on("GET", "/api/v4/user", Reply{200, {}, read_fixture("gitlab/user.json")});
  auto discover = [&](json options) { return rig.discover("\n pasted ", options); };
  EXPECT_EQ(discover(nullptr).error(), "Fill in host first");
  const auto bare = rig.server.base_url().substr(std::string("http://").size());
  EXPECT_EQ(discover({{"host", bare}}).error(), "GitLab unreachable");
  EXPECT_EQ(discover({{"host", "http://gitlab.example.com"}}).error(), "the host must start with https://");
  EXPECT_TRUE(rig.server.requests().empty());

  const auto found = discover({{"host", rig.server.base_url()}});
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(candidates_json(*found), R"([{"key":"octo","name":"Octo Cat"}])");
  EXPECT_EQ(rig.server.requests().at(0).header("Authorization"), "Bearer pasted");
}

}  // namespace
