#include "providers/gitlab.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "provider_harness.hpp"

namespace {

using namespace std::chrono_literals;

const std::string pipelines_path = "/api/v4/projects/42/pipelines";
const std::string pipeline_page = "https://gitlab.example.com/acme/api/-/pipelines/812";

Account account_at(std::string host) {
  return {"gitlab-1", "Acme GitLab", "gitlab", {{"host", std::move(host)}, {"username", "octo"}}};
}

Service item(Settings settings = {{"project_id", "42"}}) {
  return {"API", "project-1", "gitlab", "gitlab-1", std::move(settings)};
}

// The documented example pipeline (812, success, on main) with members replaced.
json pipeline(const json& changes = json::object()) {
  json example = json::parse(read_fixture("gitlab/pipelines.json"))[0];
  for (const auto& [key, value] : changes.items()) example[key] = value;
  return example;
}

Reply pipelines(const std::vector<json>& list) { return json_reply(json(list).dump()); }
Reply in_state(const char* status) { return pipelines({pipeline({{"status", status}})}); }

struct Outcome {
  Level level;
  std::string detail;
  std::optional<std::string> url;
};

Outcome check_once(const Reply& reply, const Settings& settings = {{"project_id", "42"}}) {
  ReplayServer server;
  server.on("GET", pipelines_path, reply);
  const Account account = account_at(server.base_url());
  ProviderHarness harness(server, account);
  const auto result = harness.check(&gitlab::check, item(settings), account);
  if (!result) throw std::runtime_error(result.error());
  return {result->level, result->detail, result->url};
}

TEST(GitlabCheck, JudgesTheNewestPipeline) {
  const auto none = std::nullopt;
  const struct {
    const char* name;
    Reply reply;
    Level level;
    std::string detail;
    std::optional<std::string> url;
  } cases[] = {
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
  for (const auto& c : cases) {
    const Outcome outcome = check_once(c.reply);
    EXPECT_EQ(outcome.level, c.level) << c.name;
    EXPECT_EQ(outcome.detail, c.detail) << c.name;
    EXPECT_EQ(outcome.url, c.url) << c.name;
  }
}

TEST(GitlabCheck, AsksTheAccountsHostForTheNewestPipeline) {
  ReplayServer server;
  server.on("GET", "/gitlab" + pipelines_path, pipelines({}));
  const Account slashes = account_at(server.base_url() + "/gitlab//");
  ProviderHarness harness(server, slashes);
  ASSERT_TRUE(harness.check(&gitlab::check, item({{"project_id", "42"}, {"branch", "v1.0"}}), slashes).ok());
  ASSERT_TRUE(harness.check(&gitlab::check, item({{"project_id", "42"}, {"branch", " "}}), slashes).ok());

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/gitlab" + pipelines_path);
  EXPECT_EQ(seen[0].query, "per_page=1&order_by=id&sort=desc&ref=v1.0");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(seen[0].header("Accept"), "application/json");
  EXPECT_EQ(seen[1].query, "per_page=1&order_by=id&sort=desc");
}

TEST(GitlabCheck, SetupFailuresComeBeforeAnyRequest) {
  ReplayServer server;
  const struct {
    const char* name;
    Settings account;
    Settings item;
    std::string error;
  } cases[] = {
      {"no host", {{"username", "octo"}}, {}, "host is missing"},
      {"blank host", {{"host", "  "}}, {{"project_id", "42"}}, "host is missing"},
      {"no project", {{"host", server.base_url()}}, {{"branch", "main"}}, "project_id is missing"},
      {"numeric project", {{"host", server.base_url()}}, {{"project_id", 42}}, "project_id is missing"},
  };
  for (const auto& c : cases) {
    const Account account{"gitlab-1", "Acme GitLab", "gitlab", c.account};
    ProviderHarness harness(server, account);
    const auto result = harness.check(&gitlab::check, item(c.item), account);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(GitlabCheck, HostsThatGetNoRequest) {
  ReplayServer server;
  server.on("GET", pipelines_path, pipelines({}));
  const auto address = server.base_url().substr(std::string("http://").size());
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
    const Account account = account_at(c.host);
    ProviderHarness harness(server, account);
    const auto result = harness.check(&gitlab::check, item(), account);
    ASSERT_TRUE(result.ok()) << c.name;
    EXPECT_EQ(result->level, Level::unknown) << c.name;
    EXPECT_EQ(result->detail, c.detail) << c.name;
  }
  EXPECT_TRUE(server.requests().empty());

  const Account local = account_at("http://localhost:" + std::to_string(server.port()));
  ProviderHarness harness(server, local);
  EXPECT_EQ(harness.check(&gitlab::check, item(), local)->detail, "no pipelines yet");
}

TEST(GitlabCheck, MissingTokenIsAnOutcome) {
  ReplayServer server;
  const Account account = account_at(server.base_url());
  ProviderHarness harness(server, account);
  const Account stranger{"gitlab-2", "Other", "gitlab", account.settings};
  const auto result = harness.check(&gitlab::check, item(), stranger);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->level, Level::unknown);
  EXPECT_EQ(result->detail, "no token \"gitlab-2\" in keychain");
  EXPECT_EQ(result->url, std::nullopt);
}

}  // namespace
