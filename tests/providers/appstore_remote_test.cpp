#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "jwt_keys.hpp"
#include "provider_cases.hpp"
#include "provider_rig.hpp"
#include "providers/appstore.hpp"
#include "remote_cases.hpp"

namespace {

using namespace provider_tests;

const std::string apps_path = "/appstore/v1/apps";
const std::string unreadable = "error: unexpected App Store Connect response";

// The key id and issuer id the frame hands over, and the .p8 text as the token.
RemoteInput key_input(std::string issuer_id = "57246542-96fe-1a63") {
  return {{{"key_id", "2X9R4HXF34"}, {"issuer_id", std::move(issuer_id)}}, ec_p256_key().pkcs8_pem};
}

// The documented first app with members replaced, or removed where the change is `gone`.
json app(const json& changes) { return changed(json::parse(read_fixture("appstore/apps.json"))["data"][0], changes); }
Reply apps(const std::vector<json>& list) { return json_reply(json{{"data", list}}.dump()); }

class AppStore : public testing::Test, public ProviderRig {
 protected:
  AppStore() : ProviderRig({"appstore-1", "Apple", "appstore", {}}) { clock.now = 1'700'000'000; }

  // The signed token of the only request, after checking what else that request carried.
  std::string only_request_token(const std::string& query) {
    const auto seen = server.requests();
    if (seen.size() != 1) return "requests: " + std::to_string(seen.size());
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, apps_path);
    EXPECT_EQ(seen[0].query, query);
    EXPECT_EQ(seen[0].header("Accept"), "application/json");
    const std::string authorization = seen[0].header("Authorization").value_or("");
    if (authorization.rfind("Bearer ", 0) != 0) return "no bearer token";
    return authorization.substr(7);
  }
};

class AppStoreListing : public AppStore, public testing::WithParamInterface<RemoteCase> {};

TEST_P(AppStoreListing, ListsTheAppsOfTheOneReply) {
  serve(server, GetParam().replies, apps_path);
  EXPECT_EQ(as_text(list(key_input())), GetParam().answer);
  EXPECT_TRUE(jwt_verifies(only_request_token("limit=200"), ec_p256_key().public_pem));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, AppStoreListing,
    testing::Values(
        RemoteCase{"documented", json_reply(read_fixture("appstore/apps.json")),
                   R"([{"id":"6446998023","name":"Shop","environment_id":null,"environment_name":"com.example.shop"},)"
                   R"({"id":"1582938201","name":"Admin","environment_id":null,)"
                   R"("environment_name":"com.example.admin"}])"},
        RemoteCase{"name_and_bundle_absent_or_null",
                   apps({app({{"attributes", {{"sku", "X"}}}}),
                         app({{"id", "2"}, {"attributes", {{"name", nullptr}, {"bundleId", nullptr}}}})}),
                   R"([{"id":"6446998023","name":"App","environment_id":null,"environment_name":null},)"
                   R"({"id":"2","name":"App","environment_id":null,"environment_name":null}])"},
        RemoteCase{"none", json_reply(R"({"data":[],"meta":{"paging":{"total":0,"limit":200}}})"), "[]"},
        RemoteCase{"app_without_attributes", apps({app({}), app({{"attributes", gone}})}), unreadable},
        RemoteCase{"numeric_id", apps({app({{"id", 6446998023}})}), unreadable},
        RemoteCase{"no_data", json_reply(R"({"links":{}})"), unreadable},
        RemoteCase{"rejected", json_reply(R"({"errors":[{"status":"401","code":"NOT_AUTHORIZED"}]})", 401),
                   "error: App Store Connect rejected the credentials"},
        RemoteCase{"forbidden", json_reply("{}", 403),
                   "error: the App Store Connect credentials aren't allowed to read that"},
        RemoteCase{"server_error", json_reply("{}", 500), "error: App Store Connect API 500"}),
    case_name<RemoteCase>);

TEST_F(AppStore, RequestsCarryATokenSignedWithTheKeyAndItsIds) {
  server.on("GET", apps_path, json_reply(read_fixture("appstore/apps.json")));
  ASSERT_TRUE(list(key_input()).ok());
  const std::string token = only_request_token("limit=200");
  EXPECT_EQ(jwt_part(token, 0), R"({"typ":"JWT","alg":"ES256","kid":"2X9R4HXF34"})");
  EXPECT_EQ(jwt_part(token, 1),
            R"({"iss":"57246542-96fe-1a63","iat":1700000000,"exp":1700000600,"aud":"appstoreconnect-v1"})");
}

TEST_F(AppStore, DiscoveryProvesTheKeyAndKeysTheCandidateByTheIssuerAsTyped) {
  server.on("GET", apps_path, json_reply(R"({"data":[]})"));
  EXPECT_EQ(as_text(find(key_input(" 57246542-96fe-1a63 "))),
            R"([{"key":" 57246542-96fe-1a63 ","name":"App Store Connect"}])");
  const std::string token = only_request_token("limit=1");
  EXPECT_TRUE(jwt_verifies(token, ec_p256_key().public_pem));
  EXPECT_EQ(jwt_part(token, 1),
            R"({"iss":" 57246542-96fe-1a63 ","iat":1700000000,"exp":1700000600,"aud":"appstoreconnect-v1"})");
}

class AppStoreDiscovery : public AppStore, public testing::WithParamInterface<RemoteCase> {};

TEST_P(AppStoreDiscovery, ProvesTheKeyWithOneApp) {
  serve(server, GetParam().replies, apps_path);
  EXPECT_EQ(as_text(find(key_input())), GetParam().answer);
  EXPECT_TRUE(jwt_verifies(only_request_token("limit=1"), ec_p256_key().public_pem));
}

const std::string apple_candidate = R"([{"key":"57246542-96fe-1a63","name":"App Store Connect"}])";

INSTANTIATE_TEST_SUITE_P(
    Replies, AppStoreDiscovery,
    testing::Values(RemoteCase{"documented", json_reply(read_fixture("appstore/apps.json")), apple_candidate},
                    RemoteCase{"no_apps", json_reply(R"({"data":[]})"), apple_candidate},
                    RemoteCase{"rejected", json_reply("{}", 401), "error: App Store Connect rejected the credentials"},
                    RemoteCase{"app_without_attributes", json_reply(R"({"data":[{"id":"1"}]})"), unreadable},
                    RemoteCase{"rate_limited", json_reply("{}", 429),
                               "error: App Store Connect is rate limiting quorvel"}),
    case_name<RemoteCase>);

TEST_F(AppStore, AKeyThatIsNoP8KeyFailsBeforeAnyRequest) {
  RemoteInput input = key_input();
  input.token = rsa_2048_key().pkcs8_pem;
  const std::string text = "error: that isn't a valid App Store Connect .p8 key";
  EXPECT_EQ(as_text(list(input)), text);
  EXPECT_EQ(as_text(find(input)), text);
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
