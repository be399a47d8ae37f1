#include <atomic>

#include <gtest/gtest.h>

#include "googleplay_keys.hpp"
#include "jwt_keys.hpp"
#include "provider_rig.hpp"
#include "providers/googleplay.hpp"
#include "remote_cases.hpp"

namespace {

using namespace provider_tests;

const std::string grant_path = "/googleplay-oauth/token";
const std::string edits_path = "/googleplay/androidpublisher/v3/applications/com.example.app/edits";
const std::string edit_path = edits_path + "/06148297456112340985";

// The one candidate of a key with this address.
std::string candidate_of(const std::string& email) {
  return R"([{"key":")" + email + R"(","name":"Google Play · )" + email + R"("}])";
}

class GooglePlayDiscovery : public testing::Test, public FreshAccessTokens, public ProviderRig {
 protected:
  GooglePlayDiscovery() : ProviderRig({"googleplay-1", "Play", "googleplay", {}}) {
    clock.now = 1'700'000'000;
    server.on("POST", grant_path, [this](const RecordedRequest&) {
      return json_reply(R"({"access_token":"ya29.token-)" + std::to_string(++grants) +
                        R"(","expires_in":3599,"token_type":"Bearer"})");
    });
  }
  std::string discover(const std::string& key) { return as_text(find({{}, key})); }

  std::atomic<int> grants{0};
};

TEST_F(GooglePlayDiscovery, KeysGiveTheirAddressOrTheirFailure) {
  server.on("POST", "/refused/token", json_reply(R"({"error":"invalid_grant"})", 400));
  const std::string refusing_endpoint = server.base_url() + "/refused/token";
  const std::string not_a_key = "error: that isn't a Google service account key (the JSON file)";
  const struct {
    const char* what;
    std::string key;
    std::string answer;
  } cases[] = {
      {"valid key", key_file(service_email(), rsa_2048_key().pkcs8_pem), candidate_of(service_email())},
      {"not JSON", "-----BEGIN PRIVATE KEY-----", not_a_key},
      {"OAuth client file", R"({"installed":{"client_id":"1.apps.googleusercontent.com"}})", not_a_key},
      {"numeric address", R"({"client_email":7,"private_key":"k"})", not_a_key},
      {"damaged private key", key_file(service_email("-damaged"), "-----BEGIN PRIVATE KEY-----\nAAAA\n"),
       "error: the service account key's private key is unreadable"},
      {"refused grant", key_file(service_email("-refused"), rsa_2048_key().pkcs8_pem, refusing_endpoint),
       "error: Google API 400"},
  };
  for (const auto& c : cases) EXPECT_EQ(discover(c.key), c.answer) << c.what;
}

TEST_F(GooglePlayDiscovery, AsksTheTokenEndpointWithASignedAssertion) {
  ASSERT_EQ(discover(key_file(service_email(), rsa_2048_key().pkcs8_pem)).rfind("[{", 0), 0u);
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, grant_path);
  EXPECT_EQ(seen[0].query, "");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(seen[0].header("Authorization"), std::nullopt);
  const std::string prefix = "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer&assertion=";
  ASSERT_EQ(seen[0].body.rfind(prefix, 0), 0u);
  const std::string assertion = seen[0].body.substr(prefix.size());
  EXPECT_TRUE(jwt_verifies(assertion, rsa_2048_key().public_pem));
  EXPECT_NE(jwt_part(assertion, 1).find(R"("iss":")" + service_email() + R"(")"), std::string::npos);
}

// The access token a discovery got is the one the key's checks then use, and a second
// discovery while it is fresh asks nobody.
TEST_F(GooglePlayDiscovery, SharesItsAccessTokensWithTheChecks) {
  const std::string key = key_file(service_email(), rsa_2048_key().pkcs8_pem);
  const std::string candidate = discover(key);
  EXPECT_EQ(discover(key), candidate);
  EXPECT_EQ(grants, 1);

  (void)tokens.store_secret(account.id, key);
  server.on("POST", edits_path, json_reply(R"({"id":"06148297456112340985","expiryTimeSeconds":"1700003600"})"));
  server.on("GET", edit_path + "/tracks/production", json_reply(R"({"track":"production","releases":[]})"));
  server.on("DELETE", edit_path, Reply{204, {}, ""});
  ASSERT_TRUE(check_settings({{"package", "com.example.app"}}).ok());
  EXPECT_EQ(grants, 1);
  EXPECT_EQ(server.requests_to(edits_path).at(0).header("Authorization"), "Bearer ya29.token-1");
}

TEST_F(GooglePlayDiscovery, TheFrameHandsOverThePastedKeyTrimmed) {
  const std::string key = key_file(service_email(), rsa_2048_key().pkcs8_pem);
  const auto found = ProviderRig::discover("\n\n" + key + "\n ", json());
  EXPECT_EQ(as_text(found), candidate_of(service_email()));
}

}  // namespace
