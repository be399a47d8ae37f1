#include <atomic>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "googleplay_keys.hpp"
#include "jwt_keys.hpp"
#include "provider_cases.hpp"
#include "provider_rig.hpp"
#include "providers/googleplay.hpp"
#include "replay_server.hpp"

using namespace provider_tests;

namespace {

constexpr const char* grant_path = "/googleplay-oauth/token";
constexpr const char* edits_path = "/googleplay/androidpublisher/v3/applications/com.example.app/edits";
constexpr const char* edit_path =
    "/googleplay/androidpublisher/v3/applications/com.example.app/edits/06148297456112340985";
constexpr const char* link = "https://play.google.com/console/";

std::vector<std::string> sequence(const ReplayServer& server) {
  std::vector<std::string> seen;
  for (const auto& request : server.requests()) seen.push_back(request.method + " " + request.path);
  return seen;
}

struct GooglePlayCheck : testing::Test, FreshAccessTokens, ProviderRig {
  GooglePlayCheck()
      : ProviderRig({"googleplay-1", "Play", "googleplay", {{"client_email", "kept for the page"}}},
                    key_file(service_email(), rsa_2048_key().traditional_pem)) {
    clock.now = 1'700'000'000;
    server.on("POST", grant_path, [this](const RecordedRequest&) {
      return json_reply(R"({"access_token":"ya29.token-)" + std::to_string(++grants) +
                        R"(","expires_in":3599,"token_type":"Bearer"})");
    });
    server.on("POST", edits_path, json_reply(R"({"id":"06148297456112340985","expiryTimeSeconds":"1700003600"})"));
    server.on("GET", std::string(edit_path) + "/tracks/production",
              json_reply(read_fixture("googleplay/track_staged.json")));
    server.on("DELETE", edit_path, Reply{204, {}, ""});
  }

  Result<CheckOutcome> check(Settings settings = {{"package", "com.example.app"}}) {
    return ProviderRig::check({"Android", "", "googleplay", account.id, std::move(settings)});
  }
  Result<googleplay::AccessToken> access_token(const std::string& key_text) {
    return run(googleplay::access_token(http, hosts, clock, key_text));
  }

  std::atomic<int> grants{0};
};

TEST_F(GooglePlayCheck, GrantsOpensReadsAndDeletesInThatOrder) {
  // A real key file (well over 1,280 characters) is kept and used whole.
  ASSERT_GT(key_file(service_email(), rsa_2048_key().traditional_pem).size(), 2000u);
  const auto outcome = check();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->level, Level::running);
  EXPECT_EQ(outcome->detail, "1.4.0 rolling out (10%)");
  EXPECT_EQ(outcome->url, link);
  EXPECT_EQ(sequence(server),
            (std::vector<std::string>{std::string("POST ") + grant_path, std::string("POST ") + edits_path,
                                      std::string("GET ") + edit_path + "/tracks/production",
                                      std::string("DELETE ") + edit_path}));

  const auto requests = server.requests();
  const auto& grant = requests[0];
  EXPECT_FALSE(grant.header("Authorization"));
  EXPECT_EQ(grant.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(grant.header("Accept"), "application/json");
  const std::string form_start = "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer&assertion=";
  ASSERT_EQ(grant.body.rfind(form_start, 0), 0u) << grant.body;
  const std::string assertion = grant.body.substr(form_start.size());
  EXPECT_TRUE(jwt_verifies(assertion, rsa_2048_key().public_pem));
  EXPECT_EQ(jwt_part(assertion, 0), R"({"typ":"JWT","alg":"RS256"})");
  EXPECT_EQ(jwt_part(assertion, 1), R"({"iss":")" + service_email() +
                                        R"(","scope":"https://www.googleapis.com/auth/androidpublisher","aud":")" +
                                        server.base_url() + grant_path + R"(","iat":1700000000,"exp":1700003600})");

  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(requests[i].header("Authorization"), "Bearer ya29.token-1") << i;
  EXPECT_EQ(requests[1].body, "{}");
  EXPECT_EQ(requests[1].header("Accept"), "application/json");
  EXPECT_EQ(requests[2].header("Accept"), "application/json");
  EXPECT_EQ(requests[3].header("Accept"), std::nullopt);
}

TEST_F(GooglePlayCheck, TrackRepliesGiveLevelDetailAndLinkAndTheEditIsAlwaysDeleted) {
  const OutcomeCase cases[] = {
      {"staged rollout", json_reply(read_fixture("googleplay/track_staged.json")), Level::running,
       "1.4.0 rolling out (10%)"},
      {"no releases", json_reply(R"({"track":"production"})"), Level::unknown, "no release on that track"},
      {"only unknown states",
       json_reply(R"({"track":"production","releases":[{"name":"1","status":"statusUnspecified"}]})"), Level::unknown,
       "no release on that track"},
      {"draft", json_reply(R"({"track":"production","releases":[{"versionCodes":["7"],"status":"draft"}]})"),
       Level::unknown, "build 7 draft, not released"},
      {"halted after completed",
       json_reply(R"({"releases":[{"name":"1.0","status":"completed"},{"name":"1.1","status":"halted"}]})"),
       Level::fail, "1.1 rollout halted"},
      {"completed", json_reply(R"({"releases":[{"versionCodes":["312","313"],"status":"completed"}]})"), Level::ok,
       "build 312 live"},
      {"404", json_reply(R"({"error":{"code":404}})", 404), Level::unknown,
       "Google Play doesn't know that, it may have been deleted"},
      {"500", json_reply("{}", 500), Level::unknown, "Google Play API 500"},
      {"null releases", json_reply(R"({"releases":null})"), Level::unknown, "unexpected Google Play response"},
  };
  ASSERT_TRUE(check());  // takes the grant, so each case below makes three requests
  for (const auto& c : cases) {
    server.on("GET", std::string(edit_path) + "/tracks/production", c.reply);
    const auto before = server.requests().size();
    expect_outcome(check(), with_url(c, link));
    const auto seen = server.requests();
    EXPECT_EQ(seen.size() - before, 3u) << c.name;
    EXPECT_EQ(seen.back().method + " " + seen.back().path, std::string("DELETE ") + edit_path) << c.name;
  }
  EXPECT_EQ(grants, 1);
}

TEST_F(GooglePlayCheck, AnEditThatCannotBeOpenedIsNotReadNorDeleted) {
  server.on("POST", edits_path, json_reply(R"({"error":{"code":403}})", 403));
  const auto outcome = check();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->level, Level::unknown);
  EXPECT_EQ(outcome->detail, "the Google Play credentials aren't allowed to read that");
  EXPECT_EQ(outcome->url, link);
  EXPECT_EQ(sequence(server),
            (std::vector<std::string>{std::string("POST ") + grant_path, std::string("POST ") + edits_path}));
}

TEST_F(GooglePlayCheck, TheTrackSettingNamesThePathAndDefaultsToProduction) {
  server.on("GET", std::string(edit_path) + "/tracks/beta", json_reply(R"({"releases":[{"status":"completed"}]})"));
  const std::pair<json, std::string> cases[] = {
      {"beta", "/tracks/beta"}, {" \t", "/tracks/production"}, {7, "/tracks/production"}};
  for (const auto& [track, path] : cases) {
    const auto before = server.requests_to(std::string(edit_path) + path).size();
    ASSERT_TRUE(check({{"package", "com.example.app"}, {"track", track}}));
    EXPECT_EQ(server.requests_to(std::string(edit_path) + path).size(), before + 1) << track;
  }
}

TEST_F(GooglePlayCheck, SetupAndKeyFailures) {
  const auto missing = check({{"package", "  "}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "package is missing");

  account.id = "googleplay-none";
  auto outcome = check();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->detail, "no token \"googleplay-none\" in keychain");
  EXPECT_EQ(outcome->url, link);

  account.id = "googleplay-2";
  (void)tokens.store_secret("googleplay-2", R"({"type":"authorized_user","client_id":"x"})");
  outcome = check();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->level, Level::unknown);
  EXPECT_EQ(outcome->detail, "that isn't a Google service account key (the JSON file)");
  EXPECT_EQ(outcome->url, link);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(GooglePlayCheck, KeyAndGrantFailuresHaveTheirTexts) {
  server.on("POST", "/bad-request/token", json_reply(R"({"error":"invalid_grant"})", 400));
  server.on("POST", "/no-token/token", json_reply(R"({"token_type":"Bearer"})"));
  const std::string base = server.base_url();
  const std::pair<std::string, std::string> cases[] = {
      {"not json", "that isn't a Google service account key (the JSON file)"},
      {R"({"client_email":"a@b","private_key":"k"} {})", "that isn't a Google service account key (the JSON file)"},
      {key_file(service_email("-ec"), ec_p256_key().pkcs8_pem), "the service account key's private key is unreadable"},
      {key_file(service_email("-junk"), "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"),
       "the service account key's private key is unreadable"},
      {key_file(service_email("-400"), rsa_2048_key().pkcs8_pem, base + "/bad-request/token"), "Google API 400"},
      {key_file(service_email("-bare"), rsa_2048_key().pkcs8_pem, base + "/no-token/token"),
       "unexpected Google response"},
      {key_file(service_email("-nowhere"), rsa_2048_key().pkcs8_pem, "not an address"), "Google unreachable"},
      {key_file(service_email("-empty"), rsa_2048_key().pkcs8_pem, ""), "Google unreachable"},
  };
  for (const auto& [key, text] : cases) {
    const auto token = access_token(key);
    ASSERT_FALSE(token) << text;
    EXPECT_EQ(token.error(), text);
  }
}

TEST_F(GooglePlayCheck, AKeysTokenUriIsBothTargetAndAudience) {
  server.on("POST", "/custom/token", json_reply(R"({"access_token":"ya29.custom"})"));
  const std::string endpoint = server.base_url() + "/custom/token";
  const auto token = access_token(key_file(service_email(), rsa_2048_key().pkcs8_pem, endpoint));
  ASSERT_TRUE(token) << token.error();
  EXPECT_EQ(token->access_token, "ya29.custom");
  EXPECT_EQ(token->client_email, service_email());
  const auto seen = server.requests_to("/custom/token");
  ASSERT_EQ(seen.size(), 1u);
  const auto assertion = seen[0].body.substr(seen[0].body.find("&assertion=") + 11);
  EXPECT_NE(jwt_part(assertion, 1).find(R"("aud":")" + endpoint + R"(")"), std::string::npos);
}

TEST_F(GooglePlayCheck, ATokenIsReusedWhileMoreThanAMinuteIsLeft) {
  const std::string key = key_file(service_email(), rsa_2048_key().pkcs8_pem);
  ASSERT_EQ(access_token(key)->access_token, "ya29.token-1");
  clock.now += 3599 - 61;
  EXPECT_EQ(access_token(key)->access_token, "ya29.token-1");
  clock.now += 1;
  EXPECT_EQ(access_token(key)->access_token, "ya29.token-2");
  EXPECT_EQ(grants, 2);
}

TEST_F(GooglePlayCheck, AGrantWithoutLifetimeCountsAsFiftyMinutes) {
  server.on("POST", grant_path, [this](const RecordedRequest&) {
    return json_reply(R"({"access_token":"ya29.short-)" + std::to_string(++grants) + R"("})");
  });
  const std::string key = key_file(service_email(), rsa_2048_key().pkcs8_pem);
  ASSERT_EQ(access_token(key)->access_token, "ya29.short-1");
  clock.now += 2939;
  EXPECT_EQ(access_token(key)->access_token, "ya29.short-1");
  clock.now += 1;
  EXPECT_EQ(access_token(key)->access_token, "ya29.short-2");
}

// A replaced key under the same e-mail address gets a grant of its own, and a damaged one
// is refused rather than riding on the token of the good one.
TEST_F(GooglePlayCheck, TokensAreKeptPerPrivateKeyNotPerAddress) {
  const std::string first = key_file(service_email(), rsa_2048_key().pkcs8_pem);
  const std::string second = key_file(service_email(), make_rsa_key().pkcs8_pem);
  ASSERT_EQ(access_token(first)->access_token, "ya29.token-1");
  ASSERT_EQ(access_token(second)->access_token, "ya29.token-2");
  EXPECT_EQ(access_token(first)->access_token, "ya29.token-1");
  EXPECT_EQ(access_token(second)->access_token, "ya29.token-2");
  EXPECT_EQ(grants, 2);

  const auto broken = access_token(key_file(service_email(), "-----BEGIN PRIVATE KEY-----\nbroken\n"));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "the service account key's private key is unreadable");
}

}  // namespace
