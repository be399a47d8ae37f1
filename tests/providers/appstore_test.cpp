#include "providers/appstore.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "jwt_keys.hpp"
#include "provider_cases.hpp"
#include "provider_rig.hpp"
#include "replay_server.hpp"

using namespace provider_tests;

namespace {

Result<appstore::Versions> versions_of(std::string_view text) { return decode(text, appstore::read_versions); }

TEST(AppStateLevel, ComparesTheWholeWordExactly) {
  const std::vector<std::pair<std::string, Level>> cases = {
      {"READY_FOR_DISTRIBUTION", Level::ok},
      {"PROCESSING_FOR_DISTRIBUTION", Level::running},
      {"WAITING_FOR_EXPORT_COMPLIANCE", Level::warn},
      {"DEVELOPER_REJECTED", Level::fail},
      {"UNKNOWN", Level::unknown},
      {"", Level::unknown},
      {"ready_for_sale", Level::unknown},
      {"PREPARE_FOR_SUBMISSION", Level::unknown},
      {" ACCEPTED", Level::unknown},
      {"REJECTED_", Level::unknown},
  };
  for (const auto& [word, level] : cases) EXPECT_EQ(appstore::app_state_level(word), level) << word;
}

TEST(Versions, DecodeOnlyWithDataAndAttributes) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {read_fixture("appstore/versions.json"), true},
      {R"({"data":[]})", true},
      {R"({"data":[{"attributes":{}}]})", true},
      {R"({"data":[{"attributes":{"versionString":null,"createdDate":null}}]})", true},
      {R"({})", false},
      {R"({"data":null})", false},
      {R"({"data":{}})", false},
      {R"({"data":[{"id":"1"}]})", false},
      {R"({"data":[{"attributes":null}]})", false},
      {R"({"data":[{"attributes":{"versionString":2.3}}]})", false},
      {R"({"data":[],"data":[]})", false},
      {R"({"data":[{"attributes":{"appStoreState":"A","appStoreState":"B"}}]})", false},
      {R"({"data":[]} x)", false},
      {"", false},
  };
  for (const auto& [text, decodes] : cases) EXPECT_EQ(versions_of(text).ok(), decodes) << text;
}

TEST(Versions, TheLatestIsTheGreatestCreatedDateAsText) {
  const struct {
    const char* name;
    std::string reply;
    std::string chosen;  // versionString of the chosen version
  } cases[] = {
      // The second text is greater although it is the earlier instant.
      {"text order", read_fixture("appstore/versions.json"), "2.3"},
      {"dated beats undated",
       R"({"data":[{"attributes":{"versionString":"a","createdDate":"2024"}},{"attributes":{"versionString":"b"}}]})",
       "a"},
      {"later of equals",
       R"({"data":[{"attributes":{"versionString":"a","createdDate":"x"}},{"attributes":{"versionString":"b","createdDate":"x"}}]})",
       "b"},
      {"last of undated", R"({"data":[{"attributes":{"versionString":"a"}},{"attributes":{"versionString":"b"}}]})",
       "b"},
      {"prefix is smaller",
       R"({"data":[{"attributes":{"versionString":"a","createdDate":"2024-05-02x"}},{"attributes":{"versionString":"b","createdDate":"2024-05-02"}}]})",
       "a"},
  };
  for (const auto& c : cases) {
    const auto versions = versions_of(c.reply);
    ASSERT_TRUE(versions) << c.name;
    const auto* latest = appstore::latest_version(versions->data);
    ASSERT_NE(latest, nullptr) << c.name;
    EXPECT_EQ(latest->attributes.versionString, c.chosen) << c.name;
  }
  EXPECT_EQ(appstore::latest_version({}), nullptr);
}

TEST(Versions, SummaryPrefersTheVersionStateAndShowsItsWords) {
  const struct {
    std::string attributes;
    Level level;
    std::string detail;
  } cases[] = {
      {R"({"appVersionState":"READY_FOR_DISTRIBUTION","appStoreState":"READY_FOR_SALE","versionString":"2.3"})",
       Level::ok, "2.3 ready for distribution"},
      {R"({"appStoreState":"READY_FOR_SALE"})", Level::ok, "ready for sale"},
      {R"({})", Level::unknown, "unknown"},
      {R"({"versionString":"1.0"})", Level::unknown, "1.0 unknown"},
      {R"({"versionString":"","appVersionState":"IN_REVIEW"})", Level::running, " in review"},
      {R"({"appVersionState":"WAITING_FOR_EXPORT_COMPLIANCE"})", Level::warn, "waiting for export compliance"},
      {R"({"appVersionState":"DEVELOPER_REJECTED"})", Level::fail, "developer rejected"},
      {R"({"appVersionState":"PREPARE_FOR_SUBMISSION","versionString":"3.0"})", Level::unknown,
       "3.0 prepare for submission"},
  };
  for (const auto& c : cases) {
    const auto versions = versions_of(R"({"data":[{"attributes":)" + c.attributes + "}]}");
    ASSERT_TRUE(versions) << c.attributes;
    const auto summary = appstore::version_summary(versions->data.front());
    EXPECT_EQ(summary.level, c.level) << c.attributes;
    EXPECT_EQ(summary.detail, c.detail) << c.attributes;
    EXPECT_FALSE(summary.url);
  }
}

// The key body of a PKCS#8 PEM, as one line.
std::string body_of(const std::string& pem) {
  std::string body;
  std::size_t line_start = pem.find('\n') + 1;
  while (pem.compare(line_start, 5, "-----") != 0) {
    const auto end = pem.find('\n', line_start);
    body += pem.substr(line_start, end - line_start);
    line_start = end + 1;
  }
  return body;
}

TEST(AppStoreKey, EveryPastedFormGivesTheFilesOwnPem) {
  const std::string& file = ec_p256_key().pkcs8_pem;
  const std::string body = body_of(file);
  std::string crlf;
  for (const char c : file) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::string cases[] = {
      file,
      body,
      "  " + body + "\n\n",
      crlf,
      "-----BEGIN PRIVATE KEY-----" + body,
      "-----BEGIN PRIVATE KEY-----\t" + body.substr(0, 10) + "\u00a0" + body.substr(10) + "-----END PRIVATE KEY-----",
  };
  for (const auto& pasted : cases) EXPECT_EQ(appstore::p8_pem(pasted), file) << pasted;
  EXPECT_EQ(appstore::p8_pem(" \n"), "-----BEGIN PRIVATE KEY-----\n\n-----END PRIVATE KEY-----\n");
}

TEST(AppStoreKey, TokenIsSignedWithTheKeyAndTheClock) {
  FakeClock clock;
  clock.now = 1'714'000'000;
  const auto token = appstore::api_token("KEY123", "issuer-uuid", body_of(ec_p256_key().pkcs8_pem), clock);
  ASSERT_TRUE(token) << token.error();
  EXPECT_EQ(jwt_part(*token, 0), R"({"typ":"JWT","alg":"ES256","kid":"KEY123"})");
  EXPECT_EQ(jwt_part(*token, 1),
            R"({"iss":"issuer-uuid","iat":1714000000,"exp":1714000600,"aud":"appstoreconnect-v1"})");
  EXPECT_TRUE(jwt_verifies(*token, ec_p256_key().public_pem));
}

TEST(AppStoreKey, TimesBeforeTheEpochCountAsZero) {
  FakeClock clock;
  clock.now = -5;
  const auto token = appstore::api_token(" k ", " i ", ec_p256_key().pkcs8_pem, clock);
  ASSERT_TRUE(token);
  EXPECT_EQ(jwt_part(*token, 0), R"({"typ":"JWT","alg":"ES256","kid":" k "})");
  EXPECT_EQ(jwt_part(*token, 1), R"({"iss":" i ","iat":0,"exp":600,"aud":"appstoreconnect-v1"})");
}

TEST(AppStoreKey, AnythingButAnEcKeyIsRefused) {
  const FakeClock clock;
  for (const auto* key : {&rsa_2048_key().pkcs8_pem, &rsa_2048_key().traditional_pem, &ec_p256_key().public_pem,
                          &ec_p256_key().traditional_pem}) {
    const auto token = appstore::api_token("k", "i", *key, clock);
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error(), "that isn't a valid App Store Connect .p8 key");
  }
  EXPECT_EQ(appstore::api_token("k", "i", "", clock).error(), "that isn't a valid App Store Connect .p8 key");
}

constexpr const char* versions_path = "/appstore/v1/apps/6446998023/appStoreVersions";
constexpr const char* link = "https://appstoreconnect.apple.com/apps/6446998023/distribution";

Account apple_account() {
  return Account{"appstore-1", "Apple", "appstore", {{"key_id", "2X9R4HXF34"}, {"issuer_id", "57246542-96fe-1a63"}}};
}
Service app_service() { return Service{"App", "", "appstore", "appstore-1", {{"app_id", "6446998023"}}}; }

struct AppStoreCheck : testing::Test, ProviderRig {
  AppStoreCheck() : ProviderRig(apple_account(), body_of(ec_p256_key().pkcs8_pem)) { clock.now = 1'700'000'000; }
};

TEST_F(AppStoreCheck, RepliesGiveLevelDetailAndTheDashboardLink) {
  const OutcomeCase cases[] = {
      {"documented list", json_reply(read_fixture("appstore/versions.json")), Level::running, "2.3 waiting for review"},
      {"empty list", json_reply(R"({"data":[]})"), Level::unknown, "no version yet"},
      {"version without attributes", json_reply(R"({"data":[{"type":"appStoreVersions","id":"1"}]})"), Level::unknown,
       "unexpected App Store Connect response"},
      {"no data", json_reply(R"({"errors":[]})"), Level::unknown, "unexpected App Store Connect response"},
      {"401", json_reply(R"({"errors":[{"status":"401","code":"NOT_AUTHORIZED"}]})", 401), Level::unknown,
       "App Store Connect rejected the credentials"},
      {"403", json_reply("{}", 403), Level::unknown, "the App Store Connect credentials aren't allowed to read that"},
      {"404", json_reply("{}", 404), Level::unknown, "App Store Connect doesn't know that, it may have been deleted"},
      {"429", json_reply("{}", 429), Level::unknown, "App Store Connect is rate limiting quorvel"},
      {"500", json_reply("{}", 500), Level::unknown, "App Store Connect API 500"},
  };
  for (const auto& c : cases) {
    server.on("GET", versions_path, c.reply);
    expect_outcome(check(app_service(), apple_account()), with_url(c, link));
  }
}

TEST_F(AppStoreCheck, SendsAFreshlySignedTokenAndTheLimit) {
  server.on("GET", versions_path, json_reply(read_fixture("appstore/versions.json")));
  ASSERT_TRUE(check(app_service(), apple_account()));
  const auto seen = server.requests_to(versions_path);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].query, "limit=10");
  EXPECT_EQ(seen[0].header("Accept"), "application/json");
  const auto authorization = seen[0].header("Authorization").value_or("");
  ASSERT_EQ(authorization.rfind("Bearer ", 0), 0u);
  const std::string token = authorization.substr(7);
  EXPECT_TRUE(jwt_verifies(token, ec_p256_key().public_pem));
  EXPECT_EQ(jwt_part(token, 0), R"({"typ":"JWT","alg":"ES256","kid":"2X9R4HXF34"})");
  EXPECT_EQ(jwt_part(token, 1),
            R"({"iss":"57246542-96fe-1a63","iat":1700000000,"exp":1700000600,"aud":"appstoreconnect-v1"})");
}

TEST_F(AppStoreCheck, MissingSettingsEndTheCheckInTheirOrder) {
  const struct {
    Settings account;
    Settings service;
    std::string text;
  } cases[] = {
      {{}, {}, "key_id is missing"},
      {{{"key_id", " "}}, {{"app_id", "1"}}, "key_id is missing"},
      {{{"key_id", "k"}}, {}, "issuer_id is missing"},
      {{{"key_id", "k"}, {"issuer_id", "i"}}, {{"app_id", 6446998023}}, "app_id is missing"},
  };
  for (const auto& c : cases) {
    Account account = apple_account();
    account.settings = c.account;
    Service service = app_service();
    service.settings = c.service;
    const auto outcome = check(service, account);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), c.text);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(AppStoreCheck, TokenAndKeyFailuresKeepTheLinkAndSendNothing) {
  Account without_token = apple_account();
  without_token.id = "appstore-2";
  (void)tokens.store_secret("appstore-3", rsa_2048_key().pkcs8_pem);
  Account rsa_key = apple_account();
  rsa_key.id = "appstore-3";
  const std::pair<Account, std::string> cases[] = {
      {without_token, "no token \"appstore-2\" in keychain"},
      {rsa_key, "that isn't a valid App Store Connect .p8 key"},
  };
  for (const auto& [account, text] : cases) {
    const auto outcome = check(app_service(), account);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->level, Level::unknown);
    EXPECT_EQ(outcome->detail, text);
    EXPECT_EQ(outcome->url, link);
  }
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
