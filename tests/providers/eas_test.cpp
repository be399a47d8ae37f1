/*
 * Checks the Expo build provider. eas::build_level maps build status words to levels. The check
 * posts a GraphQL query for an app's newest iOS and Android build. Listing and discovery share one
 * account query about the token's actor. EasCheck mixes ProviderRig into a gtest fixture, so tests
 * serve replies on the GraphQL path and read back the requests. Replies are either an object with
 * data and errors or an array holding data first and errors second.
 */
#include "providers/eas.hpp"

#include <array>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "provider_rig.hpp"
#include "remote_cases.hpp"

namespace {

constexpr const char* graphql_path = "/eas/graphql";
// Derived from full name "@acme/shop": the account comes after "@", the project after the first
// "/".
constexpr const char* builds_link = "https://expo.dev/accounts/acme/projects/shop/builds";
// The token the rig stores for the account.
constexpr const char* token = "tok";

// The rig stores the token under "eas-1"; any other id finds none.
Account expo_account() { return Account{"eas-1", "Expo", "eas", {}}; }
Service app_service() {
  return Service{"Shop app", "", "eas", "eas-1", {{"app_id", "4e9f3b1c-2a8d-4f5e-9c61-7d0b2e5a8f13"}}};
}

// A reply for the app "@acme/shop" with these build lists.
Reply app_builds(const std::string& ios, const std::string& android, const std::string& full_name = "@acme/shop") {
  return json_reply(R"({"data":{"app":{"byId":{"fullName":")" + full_name + R"(","ios":)" + ios + R"(,"android":)" +
                    android + "}}}}");
}

// Only the exact upper-case words map to a level. Lower case, the double-l spelling, a leading
// space and the empty string all give unknown.
TEST(EasBuildLevel, ComparesTheWholeWordExactly) {
  const std::pair<std::string, Level> cases[] = {
      {"NEW", Level::running},         {"IN_QUEUE", Level::running},
      {"IN_PROGRESS", Level::running}, {"FINISHED", Level::ok},
      {"ERRORED", Level::fail},        {"CANCELED", Level::warn},
      {"PENDING_CANCEL", Level::warn}, {"finished", Level::unknown},
      {"CANCELLED", Level::unknown},   {"", Level::unknown},
      {" FINISHED", Level::unknown},
  };
  for (const auto& [word, level] : cases) EXPECT_EQ(eas::build_level(word), level) << word;
}

struct EasCheck : testing::Test, provider_tests::ProviderRig {
  EasCheck() : ProviderRig(expo_account()) {}
  // Defaults to the app service and the account whose token is stored.
  Result<CheckOutcome> check(const Service& service = app_service(), const Account& account = expo_account()) {
    return ProviderRig::check(service, account);
  }
};

// Each platform's part is its status word in lower case with spaces for underscores, then the app
// version. ERRORED adds ": " and the first line of the error message, trimmed. Example: ERRORED,
// 2.0, "  Gradle build failed \r\nsee logs" gives "Android errored 2.0: Gradle build failed".
// Parts join with " · ", iOS first.
TEST_F(EasCheck, RepliesGiveLevelDetailAndLink) {
  // The expected url when fullName is not "@account/slug" or the reply is an error.
  const std::optional<std::string> none;
  const provider_tests::OutcomeCase cases[] = {
      {"documented reply", json_reply(read_fixture("eas/builds.json")), Level::running,
       "iOS finished 1.4.0 \u00b7 Android in progress", builds_link},
      {"failed build shows the first line of its error",
       app_builds(
           R"([{"status":"FINISHED"}])",
           R"([{"status":"ERRORED","appVersion":"2.0","error":{"message":"  Gradle build failed \r\nsee logs"}}])"),
       Level::fail, "iOS finished \u00b7 Android errored 2.0: Gradle build failed", builds_link},
      {"cancelled build hides its error",
       app_builds(R"([{"status":"CANCELED","error":{"message":"Build was canceled"}}])", "[]"), Level::warn,
       "iOS canceled", builds_link},
      {"failed build with a null message", app_builds("[]", R"([{"status":"ERRORED","error":{"message":null}}])"),
       Level::fail, "Android errored: ", builds_link},
      {"failed build without an error", app_builds("[]", R"([{"status":"ERRORED"}])"), Level::fail, "Android errored",
       builds_link},
      {"pending cancel", app_builds(R"([{"status":"PENDING_CANCEL","appVersion":"3.1.0"}])", "[]"), Level::warn,
       "iOS pending cancel 3.1.0", builds_link},
      {"word outside the table", app_builds(R"([{"status":"AWAITING_UPLOAD"}])", R"([{"status":"NEW"}])"),
       Level::unknown, "iOS awaiting upload \u00b7 Android new", builds_link},
      {"only the first build counts", app_builds(R"([{"status":"IN_QUEUE"},{"status":"ERRORED"}])", "[]"),
       Level::running, "iOS in queue", builds_link},
      {"no builds yet", app_builds("[]", "[]"), Level::unknown, "no builds yet", builds_link},
      {"full name without @", app_builds(R"([{"status":"FINISHED"}])", "[]", "acme/shop"), Level::ok, "iOS finished",
       none},
      {"full name without /", app_builds(R"([{"status":"FINISHED"}])", "[]", "@acme"), Level::ok, "iOS finished", none},
      {"slug keeps later slashes", app_builds("[]", "[]", "@acme/shop/beta"), Level::unknown, "no builds yet",
       "https://expo.dev/accounts/acme/projects/shop/beta/builds"},
      {"errors with null data", json_reply(read_fixture("eas/not_authorized.json")), Level::unknown,
       "Expo: Entity not authorized: AppEntity[4e9f3b1c-2a8d-4f5e-9c61-7d0b2e5a8f13] (viewer = "
       "RegularUserViewerContext[7c1d0a52-93be-4f0e-8a3d-5b26c4e1f970], action = READ)",
       none},
      {"errors win over data",
       json_reply(
           R"({"errors":[{"message":"first"},{"message":"second"}],"data":{"app":{"byId":{"fullName":"@acme/shop","ios":[],"android":[]}}}})"),
       Level::unknown, "Expo: first", none},
      {"errors empty, no data", json_reply(R"({"errors":[]})"), Level::unknown, "Expo returned no data", none},
      {"data null", json_reply(R"({"data":null})"), Level::unknown, "Expo returned no data", none},
      {"app null", json_reply(R"({"data":{"app":null}})"), Level::unknown, "unexpected Expo response", none},
      {"byId null", json_reply(R"({"data":{"app":{"byId":null}}})"), Level::unknown, "unexpected Expo response", none},
      {"android missing", json_reply(R"({"data":{"app":{"byId":{"fullName":"@acme/shop","ios":[]}}}})"), Level::unknown,
       "unexpected Expo response", none},
      {"build without status", app_builds(R"([{"appVersion":"1.0"}])", "[]"), Level::unknown,
       "unexpected Expo response", none},
      {"message not a string", app_builds("[]", R"([{"status":"ERRORED","error":{"message":5}}])"), Level::unknown,
       "unexpected Expo response", none},
      {"error element without message", json_reply(R"({"errors":[{"path":["app"]}],"data":null})"), Level::unknown,
       "unexpected Expo response", none},
      {"member twice", app_builds(R"([{"status":"FINISHED","status":"ERRORED"}])", "[]"), Level::unknown,
       "unexpected Expo response", none},
      {"not JSON", json_reply("<html></html>"), Level::unknown, "unexpected Expo response", none},
      {"envelope as an array",
       json_reply(R"([{"app":{"byId":{"fullName":"@acme/shop","ios":[{"status":"FINISHED"}],"android":[]}}},null])"),
       Level::ok, "iOS finished", builds_link},
      {"array envelope with an error array", json_reply(R"([null,[["Unauthorized"]]])"), Level::unknown,
       "Expo: Unauthorized", none},
      {"array envelope with a third value", json_reply("[null,null,null]"), Level::unknown, "unexpected Expo response",
       none},
      {"401", json_reply(R"({"errors":[{"message":"Unauthorized"}]})", 401), Level::unknown,
       "Expo rejected the credentials", none},
      {"403", json_reply("{}", 403), Level::unknown, "the Expo credentials aren't allowed to read that", none},
      {"404", json_reply("{}", 404), Level::unknown, "Expo doesn't know that, it may have been deleted", none},
      {"429", json_reply("{}", 429), Level::unknown, "Expo is rate limiting quorvel", none},
      {"502", json_reply("{}", 502), Level::unknown, "Expo API 502", none},
      {"no answer", Reply{200, {}, "", {}, ReplyFault::reset}, Level::unknown, "Expo unreachable", none},
  };
  // The level combines both platforms. An errored build makes it fail. A running build outranks a
  // finished one. A word outside the table makes it unknown even beside a running build.
  for (const auto& c : cases) {
    server.on("POST", graphql_path, c.reply);
    provider_tests::expect_outcome(check(), c);
  }
}

// The body asks for one build per platform (limit 1, offset 0). The app id travels as a GraphQL
// variable rather than inside the query text.
TEST_F(EasCheck, PostsTheBuildsQueryWithTheBearerToken) {
  server.on("POST", graphql_path, json_reply(read_fixture("eas/builds.json")));
  ASSERT_TRUE(check());
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, graphql_path);
  EXPECT_EQ(seen[0].query, "");
  EXPECT_EQ(seen[0].header("Authorization"), std::string("Bearer ") + token);
  EXPECT_EQ(seen[0].header("Accept"), "application/json");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].body,
            R"({"query":"query($id: String!) { app { byId(appId: $id) { fullName ios: builds(platform: IOS, limit: 1, )"
            R"(offset: 0) { status appVersion error { message } } android: builds(platform: ANDROID, limit: 1, )"
            R"(offset: 0) { status appVersion error { message } } } } }",)"
            R"("variables":{"id":"4e9f3b1c-2a8d-4f5e-9c61-7d0b2e5a8f13"}})");
}

// A whitespace-only app_id fails the Result. A missing token instead succeeds with an unknown
// outcome and no link. Neither sends a request.
TEST_F(EasCheck, SetupAndTokenFailures) {
  Service blank = app_service();
  blank.settings["app_id"] = "  ";
  const auto missing = check(blank);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "app_id is missing");

  Account without_token = expo_account();
  without_token.id = "eas-2";
  const auto outcome = check(app_service(), without_token);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->level, Level::unknown);
  EXPECT_EQ(outcome->detail, "no token \"eas-2\" in keychain");
  EXPECT_EQ(outcome->url, std::nullopt);
  EXPECT_TRUE(server.requests().empty());
}

// An Expo account the actor reaches, with its apps as (id, name, fullName).
using Apps = std::vector<std::array<std::string, 3>>;
// Nests the apps under appsPaginated.edges[].node, as the query selects them.
json expo_account_json(const std::string& name, const Apps& apps) {
  json edges = json::array();
  for (const auto& [id, app_name, full_name] : apps)
    edges.push_back({{"node", {{"id", id}, {"name", app_name}, {"fullName", full_name}}}});
  return {{"name", name}, {"appsPaginated", {{"edges", edges}}}};
}

// The account query's reply for an actor.
Reply actor_reply(const json& actor) { return json_reply(json{{"data", {{"meActor", actor}}}}.dump()); }

// A User carries a username; a Robot carries only accounts, which discovery falls back on for its
// label.
json user(const json& accounts) { return {{"__typename", "User"}, {"username", "alice"}, {"accounts", accounts}}; }
json robot(const json& accounts) { return {{"__typename", "Robot"}, {"accounts", accounts}}; }

// The discovery's reply of one candidate without a key.
std::string one_candidate(const std::string& name) { return R"([{"key":"","name":")" + name + R"("}])"; }

struct EasRemote : EasCheck {
  std::string list() { return provider_tests::as_text(ProviderRig::list(RemoteInput{{}, token})); }
  // The options are null, and the pasted token defaults to the stored one.
  std::string discover(std::string pasted = token) {
    return provider_tests::as_text(ProviderRig::discover(pasted, json()));
  }
};

// Both accounts contain app-1, so the listing's four rows show that apps are not deduplicated
// across accounts.
const json two_accounts = json::array({
    expo_account_json("alice", {{"app-1", "Shop", "@alice/shop"}, {"app-2", "Blog", "@alice/blog"}}),
    expo_account_json("acme", {{"app-3", "Admin", "@acme/admin"}, {"app-1", "Shop", "@alice/shop"}}),
});

// Rows follow account order, then edge order. A missing accounts member lists as empty. A null
// accounts, an app without fullName or an account without appsPaginated is malformed. A null actor
// means the token was rejected.
TEST_F(EasRemote, ListsTheAppsOfEveryAccountInExposOrder) {
  const std::string four_rows =
      R"([{"id":"app-1","name":"Shop","environment_id":null,"environment_name":"@alice/shop"},)"
      R"({"id":"app-2","name":"Blog","environment_id":null,"environment_name":"@alice/blog"},)"
      R"({"id":"app-3","name":"Admin","environment_id":null,"environment_name":"@acme/admin"},)"
      R"({"id":"app-1","name":"Shop","environment_id":null,"environment_name":"@alice/shop"}])";
  const provider_tests::RemoteCase cases[] = {
      {"a user", actor_reply(user(two_accounts)), four_rows},
      {"a robot", actor_reply(robot(two_accounts)), four_rows},
      {"errors empty", json_reply(R"({"errors":[],"data":{"meActor":)" + user(two_accounts).dump() + "}}"), four_rows},
      {"an account without apps",
       actor_reply(
           robot(json::array({expo_account_json("empty", {}), expo_account_json("acme", {{"a", "A", "@acme/a"}})}))),
       R"([{"id":"a","name":"A","environment_id":null,"environment_name":"@acme/a"}])"},
      {"no accounts", actor_reply(user(json::array())), "[]"},
      {"accounts missing", actor_reply({{"username", "alice"}}), "[]"},
      {"accounts null", actor_reply({{"username", "alice"}, {"accounts", nullptr}}), "error: unexpected Expo response"},
      {"app without fullName",
       actor_reply(user(json::array(
           {{{"name", "acme"}, {"appsPaginated", {{"edges", {{{"node", {{"id", "a"}, {"name", "A"}}}}}}}}}}))),
       "error: unexpected Expo response"},
      {"account without apps member", actor_reply(user(json::array({{{"name", "acme"}}}))),
       "error: unexpected Expo response"},
      {"errors win over data",
       json_reply(R"({"errors":[{"message":"first"},{"message":"second"}],"data":{"meActor":)" +
                  user(two_accounts).dump() + "}}"),
       "error: Expo: first"},
      {"data null", json_reply(R"({"data":null})"), "error: Expo returned no data"},
      {"no actor", json_reply(R"({"data":{"meActor":null}})"), "error: Expo rejected the token"},
      {"refused", json_reply(R"({"errors":[{"message":"Unauthorized"}]})", 401),
       "error: Expo rejected the credentials"},
      {"envelope as an array", json_reply("[" + json{{"meActor", user(two_accounts)}}.dump() + ",[]]"), four_rows},
      {"array envelope too short", json_reply("[]"), "error: unexpected Expo response"},
  };
  for (const auto& c : cases) {
    provider_tests::serve(server, c.replies, graphql_path, "POST");
    EXPECT_EQ(list(), c.answer) << c.name;
  }
}

// The label is "Expo · " and the user's username, or a robot's first account name, or "Expo" for a
// robot without accounts. An error array holding more than one value is malformed.
TEST_F(EasRemote, DiscoveryNamesTheTokensUser) {
  const provider_tests::RemoteCase cases[] = {
      {"a user", actor_reply(user(two_accounts)), one_candidate("Expo \u00b7 alice")},
      {"a robot", actor_reply(robot(json::array({expo_account_json("acme", {}), expo_account_json("other", {})}))),
       one_candidate("Expo \u00b7 acme")},
      {"a robot without accounts", actor_reply(robot(json::array())), one_candidate("Expo \u00b7 Expo")},
      {"no actor", actor_reply(nullptr), "error: Expo rejected the token"},
      {"errors", json_reply(R"({"errors":[{"message":"Unauthorized"}],"data":null})"), "error: Expo: Unauthorized"},
      {"forbidden", json_reply("{}", 403), "error: the Expo credentials aren't allowed to read that"},
      {"unreadable", json_reply(R"({"data":{"meActor":{"username":7}}})"), "error: unexpected Expo response"},
      {"envelope as an array", json_reply(R"([{"meActor":{"username":"alice"}},null])"),
       one_candidate("Expo \u00b7 alice")},
      {"error as an array", json_reply(R"([null,[["Unauthorized"]]])"), "error: Expo: Unauthorized"},
      {"error array with a second value", json_reply(R"([null,[["Unauthorized",null]]])"),
       "error: unexpected Expo response"},
  };
  for (const auto& c : cases) {
    provider_tests::serve(server, c.replies, graphql_path, "POST");
    EXPECT_EQ(discover(), c.answer) << c.name;
  }
}

// The pasted token loses its no-break space and newline before use, so both requests carry "Bearer
// tok". The query reads the first 100 apps of each account.
TEST_F(EasRemote, ListingAndDiscoverySendTheAccountQuery) {
  server.on("POST", graphql_path, actor_reply(user(json::array())));
  EXPECT_EQ(list(), "[]");
  EXPECT_EQ(discover(std::string("\u00a0") + token + "\n"), one_candidate("Expo \u00b7 alice"));
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& request : seen) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, graphql_path);
    EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + token);
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.body,
              R"({"query":"{ meActor { __typename ... on UserActor { username accounts { name appsPaginated(first: )"
              R"(100) { edges { node { id name fullName } } } } } ... on Robot { accounts { name appsPaginated()"
              R"(first: 100) { edges { node { id name fullName } } } } } } }","variables":{}})");
  }
}

}  // namespace
