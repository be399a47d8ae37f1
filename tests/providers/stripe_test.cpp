/*
 * Tests the Stripe provider against a replay server. A check fetches one webhook endpoint named by
 * the service's endpoint_id setting and maps its status to a Level. A listing reads endpoints into
 * rows, and discovery proves a pasted key with one request. Replies come from fixtures, patched by
 * endpoint and endpoint_list. Each test registers replies with server.on, then calls check, list
 * or discover and inspects server.requests().
 */
#include "providers/stripe.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "provider_rig.hpp"
#include "remote_cases.hpp"
#include "replay_server.hpp"

namespace {

using namespace provider_tests;

// Every check outcome is expected to carry this dashboard link, including errors and the no-token
// case.
const std::string link = "https://dashboard.stripe.com/webhooks/we_1PaA";

// A webhook endpoint as Stripe documents it; `extra` replaces or adds members.
std::string endpoint(const json& extra) {
  json value = json::parse(read_fixture("stripe/webhook_endpoint.json"));
  // Members of extra overwrite same-named fixture members or are added. Nothing is removed, so a
  // null in extra stays a JSON null instead of deleting the member.
  for (const auto& [key, member] : extra.items()) value[key] = member;
  return value.dump();
}

// A list reply holding `endpoints` (JSON texts).
std::string endpoint_list(const std::vector<std::string>& endpoints, bool has_more = false) {
  json data = json::array();
  for (const auto& text : endpoints) data.push_back(json::parse(text));
  // has_more is only written into the reply; ListingReadsOneHundredAndNoMore sets it true to show
  // it is not followed.
  return json{{"object", "list"}, {"url", "/v1/webhook_endpoints"}, {"has_more", has_more}, {"data", data}}.dump();
}

class Stripe : public testing::Test, public ProviderRig {
 protected:
  Stripe() : ProviderRig({"stripe-1", "Stripe", "stripe", {}}, "rk_live_key") {}
  // The default setting names the endpoint the fixture describes. Tests pass other settings to
  // cover missing or odd ids.
  Result<CheckOutcome> check(Settings settings = {{"endpoint_id", "we_1PaA"}}) {
    const Service service{"Orders webhook", "p", "stripe", "stripe-1", std::move(settings)};
    return ProviderRig::check(service, Account{"stripe-1", "Stripe", "stripe", {}});
  }
  // list sends the stored live key while discover sends a different pasted key, so the recorded
  // requests show which key each path used.
  std::string list() { return as_text(ProviderRig::list(RemoteInput{{}, "rk_live_key"})); }
  std::string discover() { return as_text(ProviderRig::find(RemoteInput{{}, "rk_pasted"})); }
};

class StripeCheck : public Stripe, public testing::WithParamInterface<OutcomeCase> {};

TEST_P(StripeCheck, MapsTheEndpointStatus) {
  server.on("GET", "/stripe/v1/webhook_endpoints/we_1PaA", GetParam().reply);
  expect_outcome(check(), with_url(GetParam(), link));
}

// Only the exact status "enabled" is ok and "disabled" fails. Any other text, including "Enabled",
// is unknown with the raw text as detail, and a null or absent status gives an empty detail. A
// missing url, a non-text status or data after the JSON value makes the reply unreadable. HTTP
// 401, 403, 404 and 429 get their own texts, and other codes show the number.
INSTANTIATE_TEST_SUITE_P(
    Replies, StripeCheck,
    testing::Values(
        OutcomeCase{"enabled", json_reply(read_fixture("stripe/webhook_endpoint.json")), Level::ok, "enabled"},
        OutcomeCase{"disabled", json_reply(endpoint({{"status", "disabled"}})), Level::fail,
                    "disabled, Stripe stopped delivering events"},
        OutcomeCase{"other_case", json_reply(endpoint({{"status", "Enabled"}})), Level::unknown, "Enabled"},
        OutcomeCase{"null_status", json_reply(endpoint({{"status", nullptr}})), Level::unknown, ""},
        OutcomeCase{"no_status", json_reply(R"({"id":"we_1PaA","url":"https://shop.example.com/hook"})"),
                    Level::unknown, ""},
        OutcomeCase{"no_url", json_reply(R"({"id":"we_1PaA","status":"enabled"})"), Level::unknown,
                    "unexpected Stripe response"},
        OutcomeCase{"status_not_text", json_reply(endpoint({{"status", 1}})), Level::unknown,
                    "unexpected Stripe response"},
        OutcomeCase{"trailing_data", json_reply(endpoint({}) + " {}"), Level::unknown, "unexpected Stripe response"},
        OutcomeCase{"deleted", Reply{404, {}, R"({"error":{"type":"invalid_request_error"}})"}, Level::unknown,
                    "Stripe doesn't know that, it may have been deleted"},
        OutcomeCase{"rejected", Reply{401, {}, "{}"}, Level::unknown, "Stripe rejected the credentials"},
        OutcomeCase{"restricted_key", Reply{403, {}, "{}"}, Level::unknown,
                    "the Stripe credentials aren't allowed to read that"},
        OutcomeCase{"rate_limited", Reply{429, {}, "{}"}, Level::unknown, "Stripe is rate limiting quorvel"},
        OutcomeCase{"server_error", Reply{503, {}, "{}"}, Level::unknown, "Stripe API 503"}),
    case_name<OutcomeCase>);

// The endpoint id goes in the path with no query, and the key is sent in the Authorization header
// as a bearer token.
TEST_F(Stripe, CheckAsksForTheEndpointWithTheKey) {
  server.on("GET", "/stripe/v1/webhook_endpoints/we_1PaA", json_reply(endpoint({})));
  ASSERT_TRUE(check().ok());
  expect_only_get(server, {"/stripe/v1/webhook_endpoints/we_1PaA", "", "Bearer rk_live_key"});
}

TEST_F(Stripe, EndpointIdStaysInThePath) {
  // "?" and "#" in the id are percent-encoded as %3F and %23, so they stay part of the path
  // instead of starting a query or fragment.
  server.on("GET", "/stripe/v1/webhook_endpoints/we_1%3Fexpand=x%23y", json_reply(endpoint({})));
  ASSERT_TRUE(check({{"endpoint_id", "we_1?expand=x#y"}}).ok());
  expect_only_get(server, {"/stripe/v1/webhook_endpoints/we_1%3Fexpand=x%23y", "", "Bearer rk_live_key"});
}

TEST_F(Stripe, CheckNeedsTheEndpointId) {
  // An absent id, a whitespace-only id and a numeric id all give the same error, and no request
  // reaches the server.
  for (const auto& settings : {Settings{}, Settings{{"endpoint_id", "  "}}, Settings{{"endpoint_id", 7}}}) {
    const auto outcome = check(settings);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "endpoint_id is missing");
  }
  EXPECT_TRUE(server.requests().empty());
}

// Without a stored token the check still returns an outcome rather than an error. The outcome
// names the missing keychain entry and keeps the link.
TEST_F(Stripe, CheckWithoutATokenKeepsTheLink) {
  (void)tokens.delete_secret("stripe-1");
  const auto outcome = check();
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome->detail, R"(no token "stripe-1" in keychain)");
  EXPECT_EQ(outcome->url, link);
}

class StripeListing : public Stripe, public testing::WithParamInterface<RemoteCase> {};

TEST_P(StripeListing, ListsEveryEndpointInStripesOrder) {
  serve(server, GetParam().replies, "/stripe/v1/webhook_endpoints");
  EXPECT_EQ(list(), GetParam().answer);
}

// Rows keep Stripe's order, with the endpoint url as name, the status as environment_name and
// environment_id always null; a null or absent status becomes null. A single endpoint without a
// url fails the whole listing instead of being skipped.
INSTANTIATE_TEST_SUITE_P(
    Replies, StripeListing,
    testing::Values(
        RemoteCase{"enabled_then_disabled", json_reply(read_fixture("stripe/webhook_endpoints.json")),
                   R"([{"id":"we_1PaA","name":"https://shop.example.com/stripe/orders","environment_id":null,)"
                   R"("environment_name":"enabled"},{"id":"we_1PaB","name":"https://shop.example.com/stripe/all",)"
                   R"("environment_id":null,"environment_name":"disabled"}])"},
        RemoteCase{"status_absent_or_null",
                   json_reply(endpoint_list({R"({"id":"we_1","url":"https://a.example"})",
                                             R"({"id":"we_2","url":"https://b.example","status":null})"})),
                   R"([{"id":"we_1","name":"https://a.example","environment_id":null,"environment_name":null},)"
                   R"({"id":"we_2","name":"https://b.example","environment_id":null,"environment_name":null}])"},
        RemoteCase{"no_endpoints", json_reply(endpoint_list({})), "[]"},
        RemoteCase{"endpoint_without_url",
                   json_reply(endpoint_list({endpoint({}), R"({"id":"we_2","status":"enabled"})"})),
                   "error: unexpected Stripe response"},
        RemoteCase{"no_data", json_reply(R"({"object":"list"})"), "error: unexpected Stripe response"},
        RemoteCase{"rejected", Reply{401, {}, "{}"}, "error: Stripe rejected the credentials"}),
    case_name<RemoteCase>);

// One request with limit=100 is made. has_more is true, yet no second request follows, so the
// listing stops at 100 rows.
TEST_F(Stripe, ListingReadsOneHundredAndNoMore) {
  std::vector<std::string> hundred;
  for (int i = 0; i < 100; ++i) hundred.push_back(endpoint({{"id", "we_" + std::to_string(i)}}));
  server.on("GET", "/stripe/v1/webhook_endpoints", json_reply(endpoint_list(hundred, true)));
  const auto rows = ProviderRig::list(RemoteInput{{}, "rk_live_key"});
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(rows->size(), 100u);
  EXPECT_EQ(rows->back().id, "we_99");
  expect_only_get(server, {"/stripe/v1/webhook_endpoints", "limit=100", "Bearer rk_live_key"});
}

// Discovery asks for one endpoint (limit=1) with the pasted key. On success it returns a single
// candidate with an empty key and the service's name, even when no endpoints exist.
TEST_F(Stripe, DiscoveryProvesTheKeyWithOneEndpoint) {
  server.on("GET", "/stripe/v1/webhook_endpoints", json_reply(endpoint_list({})));
  EXPECT_EQ(discover(), R"([{"key":"","name":"Stripe"}])");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/stripe/v1/webhook_endpoints");
  EXPECT_EQ(requests[0].query, "limit=1");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer rk_pasted");
}

// The second registration replaces the 401 reply. Discovery reports the same errors as a listing,
// and an endpoint holding only an id is unreadable.
TEST_F(Stripe, DiscoveryFailsWithItsRequest) {
  server.on("GET", "/stripe/v1/webhook_endpoints", Reply{401, {}, "{}"});
  EXPECT_EQ(discover(), "error: Stripe rejected the credentials");
  server.on("GET", "/stripe/v1/webhook_endpoints", json_reply(R"({"data":[{"id":"we_1"}]})"));
  EXPECT_EQ(discover(), "error: unexpected Stripe response");
}

}  // namespace
