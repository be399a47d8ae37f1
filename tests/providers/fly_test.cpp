/*
 * Tests the Fly.io provider against a replay server that plays back prepared replies and records
 * each request. The status check lists one app's machines and sums them up as a level and a detail
 * line, and every outcome keeps the app's page as its link. The remote listing and discovery take
 * the organization and a token as input, not from the rig's account. The small json helpers copy
 * the documented fixture and change one member, so each case differs from a known good answer in
 * one place.
 */
#include "providers/fly.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "provider_cases.hpp"
#include "provider_rig.hpp"
#include "remote_cases.hpp"
#include "replay_server.hpp"

using namespace provider_tests;

namespace {

using namespace std::chrono_literals;

// The app setting goes into the path, so this route only matches the default item from app_item.
const std::string machines_path = "/fly/v1/apps/my-app-name/machines";
const std::string app_page = "https://fly.io/apps/my-app-name";

// FlyCheck's rig holds its token under this account's id, "fly-1"; the missing-token test changes
// only the id to get a lookup that finds nothing.
Account org_account() { return {"fly-1", "Fly.io · personal", "fly", {{"org", "personal"}}}; }

// The default settings name the app in machines_path; tests that pass other settings send no
// request, or expect one to a different path.
Service app_item(Settings settings = {{"app", "my-app-name"}}) {
  return {"App", "project-1", "fly", "fly-1", std::move(settings)};
}

// The documented started machine with one passing check, its state and checks replaced.
json machine(const char* state, const std::vector<const char*>& checks) {
  // Each call parses the fixture again, so changes made to one machine never reach another case.
  json example = json::parse(read_fixture("fly/machines.json"))[0];
  example["state"] = state;
  json list = json::array();
  // Every check gets the same name, so only the status can change the outcome.
  for (const char* status : checks) list.push_back({{"name", "servicecheck-00-http-8080"}, {"status", status}});
  example["checks"] = list;
  return example;
}

// Takes the value by copy and returns the changed copy, so the argument stays untouched for the
// caller.
json without(json value, const char* key) {
  value.erase(key);
  return value;
}

// Unlike without, this keeps the member and can set it to null, which the parser treats
// differently from an absent member.
json with(json value, const char* key, json member) {
  value[key] = std::move(member);
  return value;
}

// The list becomes a top-level JSON array, the shape the machines endpoint answers with.
Reply machines(const std::vector<json>& list) { return json_reply(json(list).dump()); }

// Inheriting from ProviderRig gives each test direct access to server and check, with one fresh
// rig per test.
struct FlyCheck : testing::Test, ProviderRig {
  FlyCheck() : ProviderRig(org_account(), "fly-token") {}
};

TEST_F(FlyCheck, SumsUpTheMachinesAndTheirChecks) {
  // A machine with no checks member is accepted, while a null checks member counts as an
  // unexpected response.
  const json stopped = without(machine("stopped", {}), "checks");
  const OutcomeCase cases[] = {
      {"documented list", json_reply(read_fixture("fly/machines.json")), Level::ok,
       "1 of 2 machines started · checks passing"},
      {"no machines", machines({}), Level::unknown, "no machines"},
      {"two started without checks", machines({machine("started", {}), without(machine("started", {}), "checks")}),
       Level::ok, "2 of 2 machines started"},
      {"one started, one stopped", machines({machine("started", {}), stopped}), Level::ok, "1 of 2 machines started"},
      {"starting beats passing checks", machines({machine("starting", {"passing"})}), Level::running,
       "0 of 1 machines started"},
      {"created", machines({machine("started", {}), machine("created", {})}), Level::running,
       "1 of 2 machines started"},
      {"replacing", machines({machine("replacing", {})}), Level::running, "0 of 1 machines started"},
      {"critical on a stopped machine", machines({machine("started", {"passing"}), machine("stopped", {"critical"})}),
       Level::fail, "1 of 2 machines started · a health check is failing"},
      {"critical found before warning", machines({machine("started", {"warning"}), machine("started", {"critical"})}),
       Level::fail, "2 of 2 machines started · a health check is failing"},
      {"warning beats starting", machines({machine("starting", {"warning"})}), Level::warn,
       "0 of 1 machines started · a health check is warning"},
      {"other check words pass", machines({machine("started", {"passing", "unknown", "Critical"})}), Level::ok,
       "1 of 1 machines started · checks passing"},
      {"other states only count", machines({machine("suspended", {}), machine("Started", {})}), Level::ok,
       "0 of 2 machines started"},
      {"machine without state", machines({machine("started", {}), without(machine("started", {}), "state")}),
       Level::unknown, "unexpected Fly.io response"},
      {"checks null", machines({with(machine("started", {}), "checks", nullptr)}), Level::unknown,
       "unexpected Fly.io response"},
      {"check without status", machines({with(machine("started", {}), "checks", json::array({{{"name", "x"}}}))}),
       Level::unknown, "unexpected Fly.io response"},
      {"an object", json_reply(machine("started", {}).dump()), Level::unknown, "unexpected Fly.io response"},
      {"401", json_reply(R"({"error":"unauthorized"})", 401), Level::unknown, "Fly.io rejected the credentials"},
      {"403", json_reply("{}", 403), Level::unknown, "the Fly.io credentials aren't allowed to read that"},
      {"404", json_reply(R"({"error":"app not found"})", 404), Level::unknown,
       "Fly.io doesn't know that, it may have been deleted"},
      {"429", json_reply("{}", 429), Level::unknown, "Fly.io is rate limiting quorvel"},
      {"500", json_reply("{}", 500), Level::unknown, "Fly.io API 500"},
      {"no answer", Reply{200, {}, "", 0ms, ReplyFault::reset}, Level::unknown, "Fly.io unreachable"},
  };
  // The one server is reused, so each case registers its own reply on the route before the check
  // runs.
  for (const auto& c : cases) {
    server.on("GET", machines_path, c.reply);
    // with_url adds app_page to every case, so even rejected or unreachable answers keep the link
    // to the app.
    expect_outcome(check(app_item()), with_url(c, app_page));
  }
}

// Exactly one request is expected, with an empty query and the rig's token as a bearer credential.
TEST_F(FlyCheck, ListsTheAppsMachinesWithTheBearerToken) {
  server.on("GET", machines_path, machines({}));
  ASSERT_TRUE(check(app_item()));
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  expect_get(seen[0], {machines_path, "", "Bearer fly-token", "application/json"});
}

TEST_F(FlyCheck, AMissingAppEndsTheCheck) {
  // An absent app, an app of blanks and a non-text app all count as missing, and the check fails
  // instead of giving an outcome.
  for (const Settings& settings : {Settings{}, Settings{{"app", " "}}, Settings{{"app", 3}}}) {
    const auto outcome = check(app_item(settings));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "app is missing");
  }
  // Settings are checked before anything is sent, so none of the three attempts reaches the
  // server.
  EXPECT_TRUE(server.requests().empty());
}

// Unlike a missing app, a missing token still gives an outcome at unknown level, and it keeps the
// app page link.
TEST_F(FlyCheck, AMissingTokenKeepsTheLink) {
  Account account = org_account();
  account.id = "fly-2";
  const auto outcome = check(app_item(), account);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->level, Level::unknown);
  EXPECT_EQ(outcome->detail, "no token \"fly-2\" in keychain");
  EXPECT_EQ(outcome->url, app_page);
  EXPECT_TRUE(server.requests().empty());
}

struct FlyRemote : testing::Test, ProviderRig {
  // The rig's own token is empty, because listing and discovery take their token from RemoteInput.
  FlyRemote() : ProviderRig(org_account(), "") {}
  std::string list(const std::string& org = "personal") {
    // as_text renders a failed result as "error: " followed by the message, which is how the
    // expected answers are written.
    return as_text(ProviderRig::list(RemoteInput{{{"org", org}}, "fly-token"}));
  }
};

// The apps endpoint wraps the list in an object with a total_apps count.
Reply apps(const json& list) { return json_reply(json{{"total_apps", list.size()}, {"apps", list}}.dump()); }

// A machine_count becomes the environment name, singular for one and plural for zero; an absent or
// null count gives null. Rows keep the order of the reply, so b comes before a.
TEST_F(FlyRemote, ListsTheAppsWithTheirMachineCounts) {
  const RemoteCase cases[] = {
      {"documented list", json_reply(read_fixture("fly/apps.json")),
       R"([{"id":"my-app-name","name":"my-app-name","environment_id":null,"environment_name":"2 machines"},)"
       R"({"id":"worker","name":"worker","environment_id":null,"environment_name":"1 machine"},)"
       R"({"id":"staging","name":"staging","environment_id":null,"environment_name":"0 machines"}])"},
      {"count absent or null", apps({{{"name", "b"}}, {{"name", "a"}, {"machine_count", nullptr}}}),
       R"([{"id":"b","name":"b","environment_id":null,"environment_name":null},)"
       R"({"id":"a","name":"a","environment_id":null,"environment_name":null}])"},
      {"no apps", apps(json::array()), "[]"},
      {"an app without name", apps({{{"name", "a"}}, {{"id", "x"}}}), "error: unexpected Fly.io response"},
      {"fractional count", apps({{{"name", "a"}, {"machine_count", 2.5}}}), "error: unexpected Fly.io response"},
      {"negative count", apps({{{"name", "a"}, {"machine_count", -1}}}), "error: unexpected Fly.io response"},
      {"apps missing", json_reply(R"({"total_apps":0})"), "error: unexpected Fly.io response"},
      {"a list", json_reply("[]"), "error: unexpected Fly.io response"},
      {"401", json_reply("{}", 401), "error: Fly.io rejected the credentials"},
      {"404", json_reply("{}", 404), "error: Fly.io doesn't know that, it may have been deleted"},
      {"500", json_reply("{}", 500), "error: Fly.io API 500"},
  };
  // expect_answers plays every case in turn, so the server sees one request per case.
  expect_answers(server, "/fly/v1/apps", cases, [&] { return list(); });
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), std::size(cases));
  expect_get(seen[0], {"/fly/v1/apps", "org_slug=personal", "Bearer fly-token", "application/json"});
}

// The organization is neither trimmed nor rejected; its spaces go into the query as plus signs.
TEST_F(FlyRemote, TheOrganizationIsSentAsStored) {
  server.on("GET", "/fly/v1/apps", apps(json::array()));
  EXPECT_EQ(list(" my org "), "[]");
  EXPECT_EQ(server.requests().at(0).query, "org_slug=+my+org+");
}

// Discovery needs only a readable apps reply: an empty list still offers the typed organization,
// whose key keeps its spaces and whose name puts it after "Fly.io · ".
TEST_F(FlyRemote, DiscoveryOffersTheTypedOrganizationOnceTheTokenReadsIt) {
  const RemoteCase cases[] = {
      {"documented list", json_reply(read_fixture("fly/apps.json")), R"([{"key":" acme ","name":"Fly.io ·  acme "}])"},
      {"no apps", apps(json::array()), R"([{"key":" acme ","name":"Fly.io ·  acme "}])"},
      {"unreadable", json_reply(R"({"apps":null})"), "error: unexpected Fly.io response"},
      {"401", json_reply("{}", 401), "error: Fly.io rejected the credentials"},
      {"403", json_reply("{}", 403), "error: the Fly.io credentials aren't allowed to read that"},
      {"404", json_reply("{}", 404), "error: Fly.io doesn't know that, it may have been deleted"},
  };
  expect_answers(server, "/fly/v1/apps", cases, [&] {
    return as_text(discover("\tfly-pasted \n", {{"org", " acme "}}));
  });
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), std::size(cases));
  // The pasted token is trimmed of tabs, spaces and newlines, while the organization stays as
  // typed.
  expect_get(seen[0], {"/fly/v1/apps", "org_slug=+acme+", "Bearer fly-pasted", "application/json"});
  // A non-text org fails before any request, as the unchanged request count on the next line
  // shows.
  EXPECT_EQ(as_text(discover("fly-pasted", {{"org", 7}})), "error: Fill in org first");
  EXPECT_EQ(server.requests().size(), std::size(cases));
}

}  // namespace
