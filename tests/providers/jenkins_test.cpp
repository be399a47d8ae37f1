#include "providers/jenkins.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "provider_cases.hpp"
#include "provider_rig.hpp"
#include "remote_cases.hpp"
#include "replay_server.hpp"

using namespace provider_tests;

namespace {

using namespace std::chrono_literals;

const std::string build_path = "/ci/job/deploy/lastBuild/api/json";
const std::string build_page = "https://ci.example.com/ci/job/deploy/311/";
// "octo:jk-token" in Base64.
const std::string basic_octo = "Basic b2N0bzpqay10b2tlbg==";

TEST(JenkinsUrl, AppendsSegmentsAndTheTreeToTheHost) {
  const std::vector<std::string> last_build{"job", "deploy", "lastBuild", "api", "json"};
  const std::string tree = "number,result,building,url";
  const std::string expected =
      "https://ci.example.com/ci/job/deploy/lastBuild/api/json?tree=number%2Cresult%2Cbuilding%2Curl";
  const struct {
    const char* name;
    std::string host;
    std::vector<std::string> segments;
    std::string url;
  } cases[] = {
      {"path prefix", "https://ci.example.com/ci", last_build, expected},
      {"one trailing slash", "https://ci.example.com/ci/", last_build, expected},
      {"white space around", " \t\nhttps://ci.example.com/ci/\u00a0", last_build, expected},
      {"no path", "https://ci.example.com", {"api", "json"}, "https://ci.example.com/api/json?tree=nodeName"},
      {"root path", "https://ci.example.com/", {"api", "json"}, "https://ci.example.com/api/json?tree=nodeName"},
      {"only one slash dropped",
       "https://ci.example.com/ci//",
       {"api", "json"},
       "https://ci.example.com/ci//api/json?tree=nodeName"},
      {"slash inside a segment",
       "https://ci.example.com",
       {"job", "team/deploy"},
       "https://ci.example.com/job/team%2Fdeploy?tree=nodeName"},
      {"escaped characters",
       "https://ci.example.com",
       {"job", "a b\"#<>?`{}%\\|[]'!"},
       "https://ci.example.com/job/a%20b%22%23%3C%3E%3F%60%7B%7D%25%5C|[]'!?tree=nodeName"},
      {"non-ASCII and controls",
       "https://ci.example.com",
       {"job", "n\u00fc\x7f\t"},
       "https://ci.example.com/job/n%C3%BC%7F%09?tree=nodeName"},
      {"dot segments left out",
       "https://ci.example.com/ci",
       {"job", ".", "..", "...", "api"},
       "https://ci.example.com/ci/job/.../api?tree=nodeName"},
      {"port, user and query kept",
       "http://bot@127.0.0.1:8080/jenkins?depth=1",
       {"api", "json"},
       "http://bot@127.0.0.1:8080/jenkins/api/json?depth=1&tree=nodeName"},
  };
  for (const auto& c : cases) {
    const auto url = jenkins::api_url(c.host, c.segments, c.segments == last_build ? tree : "nodeName");
    ASSERT_TRUE(url) << c.name << ": " << url.error();
    EXPECT_EQ(*url, c.url) << c.name;
  }
  EXPECT_EQ(*jenkins::api_url("https://ci.example.com", {"api", "json"}, "jobs[name,_class]"),
            "https://ci.example.com/api/json?tree=jobs%5Bname%2C_class%5D");
}

TEST(JenkinsUrl, ReadsTheHostAsABrowserDoes) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://127.0.0.1:8080/my ci", "http://127.0.0.1:8080/my%20ci/api/json?tree=nodeName"},
      {"http:\\\\127.0.0.1:8080\\jenkins", "http://127.0.0.1:8080/jenkins/api/json?tree=nodeName"},
      {"http:/\\localhost\\ci/", "http://localhost/ci/api/json?tree=nodeName"},
      {"https:ci.example.com", "https://ci.example.com/api/json?tree=nodeName"},
      {"https:///ci.example.com/ci", "https://ci.example.com/ci/api/json?tree=nodeName"},
      {"HTTPS://ci.example.com/ci", "https://ci.example.com/ci/api/json?tree=nodeName"},
      {"\x01 https://ci.example.com/ci\x1f", "https://ci.example.com/ci/api/json?tree=nodeName"},
      {"https://ci.exam\tple.com/c\ni\r\n", "https://ci.example.com/ci/api/json?tree=nodeName"},
      {"https://ci.example.com:443/ci", "https://ci.example.com/ci/api/json?tree=nodeName"},
      {"http://localhost:80/ci", "http://localhost/ci/api/json?tree=nodeName"},
      {"https://ci.example.com:8443/ci", "https://ci.example.com:8443/ci/api/json?tree=nodeName"},
      {"https://ci.example.com/a\"<>`{}|\u00fc",
       "https://ci.example.com/a%22%3C%3E%60%7B%7D|%C3%BC/api/json?tree=nodeName"},
      {"http://localhost/ci?view=my view&q='a\\b'",
       "http://localhost/ci/api/json?view=my%20view&q=%27a\\b%27&tree=nodeName"},
      {"https://ci.example.com/ci#top of page", "https://ci.example.com/ci/api/json?tree=nodeName#top%20of%20page"},
  };
  for (const auto& [host, expected] : cases) {
    const auto url = jenkins::api_url(host, {"api", "json"}, "nodeName");
    ASSERT_TRUE(url) << host << ": " << url.error();
    EXPECT_EQ(*url, expected) << host;
  }
  // No host, but a valid address: the client is the one that cannot send to it.
  EXPECT_TRUE(jenkins::api_url("file:///srv/jenkins", {"api", "json"}, "nodeName"));
}

TEST(JenkinsUrl, RefusesTextsThatAreNoAddressWithAHost) {
  const std::string cases[] = {
      "ci.example.com:8080",
      "ci.example.com",
      "localhost:8080/jenkins",
      "",
      "  ",
      "not an address",
      "http://",
      "http:\\\\",
      "mailto:ci@example.com",
      "1http://ci.example.com/",
      ":/ci",
  };
  for (const auto& host : cases) {
    const auto url = jenkins::api_url(host, {"api", "json"}, "nodeName");
    ASSERT_FALSE(url) << host;
    EXPECT_EQ(url.error(), "the Jenkins address isn't valid") << host;
  }
}

TEST(JenkinsUrl, NeverSendsTheTokenInTheClearToAnotherMachine) {
  const struct {
    std::string host;
    bool refused;
  } cases[] = {
      {"http://ci.example.com", true},
      {"HTTP://ci.example.com:8080/jenkins", true},
      {"http://127.0.0.1:80@ci.example.com", true},
      {"http://localhost:8080", false},
      {"http://[::1]:8080", false},
      {"https://ci.example.com", false},
  };
  for (const auto& c : cases) {
    const auto url = jenkins::api_url(c.host, {"api", "json"}, "nodeName");
    EXPECT_EQ(!url, c.refused) << c.host;
    if (!url) {
      EXPECT_EQ(url.error(), "the host must start with https://") << c.host;
    }
  }
}

TEST(JenkinsHostName, IsTheHostAloneInItsAsciiForm) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://CI.Example.com:8443/ci/", "ci.example.com"},
      {"  http://127.0.0.1:9000/x  ", "127.0.0.1"},
      {"http://[::1]:8080/", "[::1]"},
      {"https://bot:secret@jenkins.internal/", "jenkins.internal"},
      {"https://b\u00fccher.example/ci", "xn--bcher-kva.example"},
      {"https://B\u00dcCHER.example/ci", "xn--bcher-kva.example"},
  };
  for (const auto& [host, name] : cases) EXPECT_EQ(jenkins::host_name(host), name) << host;
}

Account server_account(Settings settings) { return {"jenkins-1", "CI", "jenkins", std::move(settings)}; }

Service job_item(Settings settings = {{"job", "deploy"}}) {
  return {"Deploy", "project-1", "jenkins", "jenkins-1", std::move(settings)};
}

// The documented last build (311, FAILURE) with members replaced.
Reply last_build(const json& changes = json::object()) {
  json example = json::parse(read_fixture("jenkins/last_build.json"));
  for (const auto& [key, value] : changes.items()) example[key] = value;
  return json_reply(example.dump());
}

struct JenkinsCheck : testing::Test, ProviderRig {
  // The account's host is the rig's own server, known once the rig stands.
  JenkinsCheck() : ProviderRig(server_account({}), "jk-token") {
    account.settings = {{"host", server.base_url() + "/ci/"}, {"username", "octo"}};
  }
};

TEST_F(JenkinsCheck, JudgesTheLastBuild) {
  const std::optional<std::string> none;
  const OutcomeCase cases[] = {
      {"documented build", json_reply(read_fixture("jenkins/last_build.json")), Level::fail, "#311 failure",
       build_page},
      {"success", last_build({{"result", "SUCCESS"}}), Level::ok, "#311 success", build_page},
      {"aborted", last_build({{"result", "ABORTED"}}), Level::warn, "#311 aborted", build_page},
      {"unstable", last_build({{"result", "UNSTABLE"}}), Level::warn, "#311 unstable", build_page},
      {"unlisted word", last_build({{"result", "NOT_BUILT"}}), Level::unknown, "#311 not built", build_page},
      {"case matters", last_build({{"result", "Success"}}), Level::unknown, "#311 success", build_page},
      {"Unicode lower case", last_build({{"result", "\u00c9CHEC_TOTAL"}}), Level::unknown, "#311 \u00e9chec total",
       build_page},
      {"building wins over the result", last_build({{"building", true}, {"result", "SUCCESS"}}), Level::running,
       "#311 building", build_page},
      {"building without result", last_build({{"building", true}, {"result", nullptr}}), Level::running,
       "#311 building", build_page},
      {"no result yet", last_build({{"result", nullptr}}), Level::unknown, "#311 no result yet", build_page},
      {"building null", last_build({{"building", nullptr}, {"result", "SUCCESS"}}), Level::ok, "#311 success",
       build_page},
      {"no page", last_build({{"url", nullptr}}), Level::fail, "#311 failure", none},
      {"no number", last_build({{"number", nullptr}}), Level::unknown, "unexpected Jenkins response", none},
      {"negative number", last_build({{"number", -1}}), Level::unknown, "unexpected Jenkins response", none},
      {"building as text", last_build({{"building", "false"}}), Level::unknown, "unexpected Jenkins response", none},
      {"a list", json_reply("[]"), Level::unknown, "unexpected Jenkins response", none},
      {"a login page", Reply{200, {{"Content-Type", "text/html"}}, "<html>Sign in</html>"}, Level::unknown,
       "unexpected Jenkins response", none},
      {"a job that never ran", Reply{404, {}, "<html>Not Found</html>"}, Level::unknown, "no builds yet", none},
      {"401", Reply{401, {}, ""}, Level::unknown, "Jenkins rejected the credentials", none},
      {"403", Reply{403, {}, ""}, Level::unknown, "the Jenkins credentials aren't allowed to read that", none},
      {"429", Reply{429, {}, ""}, Level::unknown, "Jenkins is rate limiting quorvel", none},
      {"503", Reply{503, {}, ""}, Level::unknown, "Jenkins API 503", none},
      {"no answer", Reply{200, {}, "", 0ms, ReplyFault::reset}, Level::unknown, "Jenkins unreachable", none},
  };
  expect_outcomes(server, build_path, cases, [&] { return check(job_item(), account); });
}

TEST_F(JenkinsCheck, AsksForTheLastBuildWithBasicAuthentication) {
  server.on("GET", build_path, last_build());
  server.on("GET", "/ci/job/team%2Fdeploy/lastBuild/api/json", last_build());
  ASSERT_TRUE(check(job_item(), account));
  ASSERT_TRUE(check(job_item({{"job", "team/deploy"}}), account));

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  expect_get(seen[0], {build_path, "tree=number%2Cresult%2Cbuilding%2Curl", basic_octo, "application/json"});
  EXPECT_EQ(seen[1].path, "/ci/job/team%2Fdeploy/lastBuild/api/json");
}

TEST_F(JenkinsCheck, SetupFailuresEndTheCheckInOrder) {
  const struct {
    Settings account;
    Settings item;
    std::string text;
  } cases[] = {
      {{{"username", "octo"}}, {{"job", "deploy"}}, "host is missing"},
      {{{"host", " "}, {"username", "octo"}}, {{"job", "deploy"}}, "host is missing"},
      {{{"host", "https://ci.example.com"}}, {{"job", "deploy"}}, "username is missing"},
      {{{"host", "https://ci.example.com"}, {"username", "octo"}}, {}, "job is missing"},
      {{{"host", "https://ci.example.com"}, {"username", "octo"}}, {{"job", 12}}, "job is missing"},
  };
  for (const auto& c : cases) {
    const auto outcome = check(job_item(c.item), server_account(c.account));
    ASSERT_FALSE(outcome) << c.text;
    EXPECT_EQ(outcome.error(), c.text);
  }
}

TEST_F(JenkinsCheck, TheTokenIsReadBeforeTheAddressIsParsed) {
  const Settings bad_host{{"host", "ci.example.com:8080"}, {"username", "octo"}};
  Account without_token = server_account(bad_host);
  without_token.id = "jenkins-2";
  const std::pair<Account, std::string> cases[] = {
      {without_token, "no token \"jenkins-2\" in keychain"},
      {server_account(bad_host), "the Jenkins address isn't valid"},
  };
  for (const auto& [account, text] : cases) {
    const auto outcome = check(job_item(), account);
    ASSERT_TRUE(outcome) << text;
    EXPECT_EQ(outcome->level, Level::unknown);
    EXPECT_EQ(outcome->detail, text);
    EXPECT_FALSE(outcome->url);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(JenkinsCheck, AnAddressWithoutAHostIsUnreachable) {
  const auto outcome = check(job_item(), server_account({{"host", "file:///srv/jenkins"}, {"username", "octo"}}));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->level, Level::unknown);
  EXPECT_EQ(outcome->detail, "Jenkins unreachable");
  EXPECT_TRUE(server.requests().empty());
}

struct JenkinsRemote : testing::Test, ProviderRig {
  JenkinsRemote() : ProviderRig(server_account({}), "") {}
  std::string list(const std::string& host) {
    return as_text(ProviderRig::list(RemoteInput{{{"host", host}, {"username", "octo"}}, "jk-token"}));
  }
  std::string discover(const std::string& host, const std::string& username, const std::string& token = "jk-token") {
    return as_text(ProviderRig::discover(token, {{"host", host}, {"username", username}}));
  }
};

Reply jobs(const json& list) { return json_reply(json{{"_class", "hudson.model.Hudson"}, {"jobs", list}}.dump()); }

std::string rows_named(const std::vector<std::string>& names) {
  std::vector<RemoteItem> rows;
  for (const auto& name : names) rows.push_back({name, name, std::nullopt, std::nullopt});
  return remote_items_json(rows);
}

TEST_F(JenkinsRemote, ListsTheTopLevelJobsButNotFoldersOrMultibranchProjects) {
  const RemoteCase cases[] = {
      {"documented root", json_reply(read_fixture("jenkins/jobs.json")),
       rows_named({"deploy", "api pipeline", "nightly-\u00fc"})},
      {"class absent or null", jobs({{{"name", "b"}}, {{"name", "a"}, {"_class", nullptr}}}), rows_named({"b", "a"})},
      {"class words compared exactly",
       jobs({{{"name", "lower"}, {"_class", "my.folder.Thing"}},
             {{"name", "inside"}, {"_class", "x.FolderItem"}},
             {{"name", "multi"}, {"_class", "x.MultiBranchy"}},
             {{"name", "multi lower"}, {"_class", "x.Multibranch"}}}),
       rows_named({"lower", "multi lower"})},
      {"only folders", jobs({{{"name", "team"}, {"_class", "com.cloudbees.hudson.plugins.folder.Folder"}}}), "[]"},
      {"no jobs", jobs(json::array()), "[]"},
      {"jobs missing", json_reply(R"({"_class":"hudson.model.Hudson"})"), "error: unexpected Jenkins response"},
      {"jobs null", jobs(nullptr), "error: unexpected Jenkins response"},
      {"a job without name", jobs({{{"_class", "hudson.model.FreeStyleProject"}}}),
       "error: unexpected Jenkins response"},
      {"class as number", jobs({{{"name", "a"}, {"_class", 5}}}), "error: unexpected Jenkins response"},
      {"a login page", Reply{200, {{"Content-Type", "text/html"}}, "<html>Sign in</html>"},
       "error: unexpected Jenkins response"},
      {"401", Reply{401, {}, ""}, "error: Jenkins rejected the credentials"},
      {"404", Reply{404, {}, ""}, "error: Jenkins doesn't know that, it may have been deleted"},
      {"500", Reply{500, {}, ""}, "error: Jenkins API 500"},
  };
  expect_answers(server, "/ci/api/json", cases, [&] { return list(server.base_url() + "/ci/"); });
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), std::size(cases));
  expect_get(seen[0], {"/ci/api/json", "tree=jobs%5Bname%2C_class%5D", basic_octo, "application/json"});
}

TEST_F(JenkinsRemote, DiscoveryOffersTheUserOnceTheServerAnswers) {
  const std::string one = R"([{"key":"octo","name":"127.0.0.1"}])";
  const RemoteCase cases[] = {
      {"empty root", json_reply("{}"), one},
      {"node name", json_reply(R"({"_class":"hudson.model.Hudson","nodeName":"","mode":"NORMAL"})"), one},
      {"node name null", json_reply(R"({"nodeName":null})"), one},
      {"node name as number", json_reply(R"({"nodeName":5})"), "error: unexpected Jenkins response"},
      {"a list", json_reply("[]"), "error: unexpected Jenkins response"},
      {"401", Reply{401, {}, ""}, "error: Jenkins rejected the credentials"},
      {"403", Reply{403, {}, ""}, "error: the Jenkins credentials aren't allowed to read that"},
  };
  expect_answers(server, "/ci/api/json", cases, [&] { return discover(server.base_url() + "/ci", "octo"); });
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), std::size(cases));
  expect_get(seen[0], {"/ci/api/json", "tree=nodeName", basic_octo, "application/json"});
}

TEST_F(JenkinsRemote, DiscoveryKeepsTheTypedUserAndTrimsThePastedToken) {
  server.on("GET", "/ci/api/json", json_reply("{}"));
  EXPECT_EQ(discover("  " + server.base_url() + "/ci/  ", "octo ", "\n jk-token \t"),
            R"([{"key":"octo ","name":"127.0.0.1"}])");
  // "octo :jk-token" in Base64: the blank is part of the user name.
  EXPECT_EQ(server.requests().at(0).header("Authorization"), "Basic b2N0byA6amstdG9rZW4=");
}

TEST_F(JenkinsRemote, AnAddressThatIsNoAddressSendsNothing) {
  EXPECT_EQ(list("ci.example.com:8080"), "error: the Jenkins address isn't valid");
  // An address of another scheme is left to the client, which sends nothing.
  EXPECT_EQ(list("ftp://127.0.0.1/ci"), "error: Jenkins unreachable");
  EXPECT_EQ(discover("not an address", "octo"), "error: the Jenkins address isn't valid");
  EXPECT_EQ(discover("https://ci.example.com", " "), "error: Fill in username first");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(JenkinsRemote, AnAddressWithoutAHostIsUnreachable) {
  EXPECT_EQ(list("file:///srv/jenkins"), "error: Jenkins unreachable");
  EXPECT_EQ(discover("file:///srv/jenkins", "octo"), "error: Jenkins unreachable");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(JenkinsRemote, BlanksAndBackslashesInTheAddressReachTheServer) {
  const std::string port = server.base_url().substr(server.base_url().rfind(':'));
  server.on("GET", "/my%20ci/api/json", jobs(json::array()));
  server.on("GET", "/jenkins/api/json", json_reply("{}"));
  EXPECT_EQ(list(server.base_url() + "/my ci"), "[]");
  EXPECT_EQ(discover("http:\\\\127.0.0.1" + port + "\\jenkins", "octo"), R"([{"key":"octo","name":"127.0.0.1"}])");
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/my%20ci/api/json");
  EXPECT_EQ(seen[1].path, "/jenkins/api/json");
}

}  // namespace
