#include "providers/eas.hpp"

#include <gtest/gtest.h>

#include "check_harness.hpp"
#include "fixtures.hpp"
#include "http_settings.hpp"
#include "replay_server.hpp"

namespace {

constexpr const char* graphql_path = "/eas/graphql";
constexpr const char* link = "https://expo.dev/accounts/acme/projects/shop/builds";
constexpr const char* token = "expo_7Hq2LrT9xVb4NcW8sKd1";

Account expo_account() { return Account{"eas-1", "Expo", "eas", {}}; }
Service app_service() {
  return Service{"Shop app", "", "eas", "eas-1", {{"app_id", "4e9f3b1c-2a8d-4f5e-9c61-7d0b2e5a8f13"}}};
}

// A reply for the app "@acme/shop" with these build lists.
Reply app_builds(const std::string& ios, const std::string& android, const std::string& full_name = "@acme/shop") {
  return json_reply(R"({"data":{"app":{"byId":{"fullName":")" + full_name + R"(","ios":)" + ios + R"(,"android":)" +
                    android + "}}}}");
}

TEST(EasBuildLevel, ComparesTheWholeWordExactly) {
  const std::pair<std::string, Level> cases[] = {
      {"NEW", Level::running},        {"IN_QUEUE", Level::running},      {"IN_PROGRESS", Level::running},
      {"FINISHED", Level::ok},        {"ERRORED", Level::fail},          {"CANCELED", Level::warn},
      {"PENDING_CANCEL", Level::warn}, {"finished", Level::unknown},     {"CANCELLED", Level::unknown},
      {"", Level::unknown},           {" FINISHED", Level::unknown},
  };
  for (const auto& [word, level] : cases) EXPECT_EQ(eas_build_level(word), level) << word;
}

struct EasCheck : testing::Test {
  EasCheck() {
    harness.hosts = with_api_base(default_hosts(), server.base_url());
    (void)harness.tokens.store_secret("eas-1", token);
  }
  Result<CheckOutcome> check(const Service& service = app_service(), const Account& account = expo_account()) {
    return harness.run(check_service(harness.context, service, &account));
  }

  ReplayServer server;
  CheckHarness harness{short_limit()};
};

TEST_F(EasCheck, RepliesGiveLevelDetailAndLink) {
  const std::string none;
  const struct {
    const char* what;
    Reply reply;
    Level level;
    std::string detail;
    std::string url;  // empty: no link
  } cases[] = {
      {"documented reply", json_reply(read_fixture("eas/builds.json")), Level::running,
       "iOS finished 1.4.0 \u00b7 Android in progress", link},
      {"failed build shows the first line of its error",
       app_builds(R"([{"status":"FINISHED"}])",
                  R"([{"status":"ERRORED","appVersion":"2.0","error":{"message":"  Gradle build failed \r\nsee logs"}}])"),
       Level::fail, "iOS finished \u00b7 Android errored 2.0: Gradle build failed", link},
      {"cancelled build hides its error",
       app_builds(R"([{"status":"CANCELED","error":{"message":"Build was canceled"}}])", "[]"), Level::warn,
       "iOS canceled", link},
      {"failed build with a null message", app_builds("[]", R"([{"status":"ERRORED","error":{"message":null}}])"),
       Level::fail, "Android errored: ", link},
      {"failed build without an error", app_builds("[]", R"([{"status":"ERRORED"}])"), Level::fail,
       "Android errored", link},
      {"pending cancel", app_builds(R"([{"status":"PENDING_CANCEL","appVersion":"3.1.0"}])", "[]"), Level::warn,
       "iOS pending cancel 3.1.0", link},
      {"word outside the table", app_builds(R"([{"status":"AWAITING_UPLOAD"}])", R"([{"status":"NEW"}])"),
       Level::unknown, "iOS awaiting upload \u00b7 Android new", link},
      {"only the first build counts", app_builds(R"([{"status":"IN_QUEUE"},{"status":"ERRORED"}])", "[]"),
       Level::running, "iOS in queue", link},
      {"no builds yet", app_builds("[]", "[]"), Level::unknown, "no builds yet", link},
      {"full name without @", app_builds(R"([{"status":"FINISHED"}])", "[]", "acme/shop"), Level::ok,
       "iOS finished", none},
      {"full name without /", app_builds(R"([{"status":"FINISHED"}])", "[]", "@acme"), Level::ok, "iOS finished",
       none},
      {"slug keeps later slashes", app_builds("[]", "[]", "@acme/shop/beta"), Level::unknown, "no builds yet",
       "https://expo.dev/accounts/acme/projects/shop/beta/builds"},
      {"errors with null data", json_reply(read_fixture("eas/not_authorized.json")), Level::unknown,
       "Expo: Entity not authorized: AppEntity[4e9f3b1c-2a8d-4f5e-9c61-7d0b2e5a8f13] (viewer = "
       "RegularUserViewerContext[7c1d0a52-93be-4f0e-8a3d-5b26c4e1f970], action = READ)",
       none},
      {"errors win over data",
       json_reply(R"({"errors":[{"message":"first"},{"message":"second"}],"data":{"app":{"byId":{"fullName":"@acme/shop","ios":[],"android":[]}}}})"),
       Level::unknown, "Expo: first", none},
      {"errors empty, no data", json_reply(R"({"errors":[]})"), Level::unknown, "Expo returned no data", none},
      {"data null", json_reply(R"({"data":null})"), Level::unknown, "Expo returned no data", none},
      {"app null", json_reply(R"({"data":{"app":null}})"), Level::unknown, "unexpected Expo response", none},
      {"byId null", json_reply(R"({"data":{"app":{"byId":null}}})"), Level::unknown, "unexpected Expo response",
       none},
      {"android missing", json_reply(R"({"data":{"app":{"byId":{"fullName":"@acme/shop","ios":[]}}}})"),
       Level::unknown, "unexpected Expo response", none},
      {"build without status", app_builds(R"([{"appVersion":"1.0"}])", "[]"), Level::unknown,
       "unexpected Expo response", none},
      {"message not a string", app_builds("[]", R"([{"status":"ERRORED","error":{"message":5}}])"), Level::unknown,
       "unexpected Expo response", none},
      {"error element without message", json_reply(R"({"errors":[{"path":["app"]}],"data":null})"),
       Level::unknown, "unexpected Expo response", none},
      {"member twice", app_builds(R"([{"status":"FINISHED","status":"ERRORED"}])", "[]"), Level::unknown,
       "unexpected Expo response", none},
      {"not JSON", json_reply("<html></html>"), Level::unknown, "unexpected Expo response", none},
      {"401", json_reply(R"({"errors":[{"message":"Unauthorized"}]})", 401), Level::unknown,
       "Expo rejected the credentials", none},
      {"403", json_reply("{}", 403), Level::unknown, "the Expo credentials aren't allowed to read that", none},
      {"404", json_reply("{}", 404), Level::unknown, "Expo doesn't know that, it may have been deleted", none},
      {"429", json_reply("{}", 429), Level::unknown, "Expo is rate limiting quorvel", none},
      {"502", json_reply("{}", 502), Level::unknown, "Expo API 502", none},
      {"no answer", Reply{200, {}, "", {}, ReplyFault::reset}, Level::unknown, "Expo unreachable", none},
  };
  for (const auto& c : cases) {
    server.on("POST", graphql_path, c.reply);
    const auto outcome = check();
    ASSERT_TRUE(outcome) << c.what << ": " << outcome.error();
    EXPECT_EQ(outcome->level, c.level) << c.what;
    EXPECT_EQ(outcome->detail, c.detail) << c.what;
    EXPECT_EQ(outcome->url.value_or(""), c.url) << c.what;
  }
}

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

}  // namespace
