#include "providers/request.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "common/text.hpp"
#include "fake_keyring.hpp"
#include "http_settings.hpp"
#include "providers/registry.hpp"
#include "replay_server.hpp"
#include "run_awaitable.hpp"
#include "secrets/token_store.hpp"
#include "test_loop.hpp"

using namespace std::chrono_literals;

namespace {

struct Thing {
  std::string name;
};

Thing read_thing(const json& value) { return {field::text(field::object(value), "name")}; }

struct ReplyCase {
  std::string name;
  Reply reply;
  // The error text, or empty for the decoded record {"name": "ok"}.
  std::string text;
};

class SendJson : public testing::TestWithParam<ReplyCase> {};

TEST_P(SendJson, MapsTheOutcomeToTheSharedTexts) {
  ReplayServer server;
  server.on("GET", "/thing", GetParam().reply);
  server.on("GET", "/moved", json_reply(R"({"name":"ok"})"));
  server.on("GET", "/gone", Reply{404, {}, "{}"});
  HttpClient client(test_loop(), settings_for(GetParam().reply));
  const auto result = run_awaitable(get_json(client, "Vercel", server.base_url() + "/thing", "tok", {}, read_thing));
  if (GetParam().text.empty()) {
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->name, "ok");
  } else {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), GetParam().text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, SendJson,
    testing::Values(ReplyCase{"decoded", json_reply(R"({"name":"ok","other":[1,2]})"), ""},
                    ReplyCase{"no_reply", Reply{200, {}, "", 0ms, ReplyFault::reset}, "Vercel unreachable"},
                    ReplyCase{"no_head_in_time", Reply{200, {}, "", 0ms, ReplyFault::silent}, "Vercel unreachable"},
                    ReplyCase{"unauthorized", Reply{401, {}, "{}"}, "Vercel rejected the credentials"},
                    ReplyCase{"forbidden", Reply{403, {}, "{}"}, "the Vercel credentials aren't allowed to read that"},
                    ReplyCase{"not_found", Reply{404, {}, "{}"}, "Vercel doesn't know that, it may have been deleted"},
                    ReplyCase{"rate_limited", Reply{429, {}, "{}"}, "Vercel is rate limiting quorvel"},
                    ReplyCase{"server_error", Reply{500, {}, "{}"}, "Vercel API 500"},
                    ReplyCase{"bad_request", Reply{400, {}, "{}"}, "Vercel API 400"},
                    ReplyCase{"unfollowed_redirect", Reply{302, {}, ""}, "Vercel API 302"},
                    ReplyCase{"not_json", json_reply("<html>"), "unexpected Vercel response"},
                    ReplyCase{"missing_key", json_reply(R"({"nom":"ok"})"), "unexpected Vercel response"},
                    ReplyCase{"wrong_type", json_reply(R"({"name":1})"), "unexpected Vercel response"},
                    ReplyCase{"repeated_key", json_reply(R"({"name":"ok","name":"ok"})"), "unexpected Vercel response"},
                    ReplyCase{"trailing_text", json_reply(R"({"name":"ok"} x)"), "unexpected Vercel response"},
                    ReplyCase{"empty_200", json_reply(""), "unexpected Vercel response"},
                    ReplyCase{"no_content_204", Reply{204, {}, ""}, "unexpected Vercel response"},
                    ReplyCase{"stall_after_head", Reply{200, {}, R"({"name":"ok"})", 0ms, ReplyFault::stall},
                              "unexpected Vercel response"},
                    ReplyCase{"closed_before_the_promised_length",
                              Reply{200, {}, R"({"name":"ok"})", 0ms, ReplyFault::cut}, "unexpected Vercel response"},
                    ReplyCase{"no_last_chunk", Reply{200, {}, R"({"name":"ok"})", 0ms, ReplyFault::unfinished_chunks},
                              "unexpected Vercel response"},
                    ReplyCase{"followed_301", redirect_reply(301, "/moved"), ""},
                    ReplyCase{"followed_301_to_404", redirect_reply(301, "/gone"),
                              "Vercel doesn't know that, it may have been deleted"}),
    [](const auto& info) { return info.param.name; });

TEST(GetJson, SendsBearerTokenAcceptAndQuery) {
  ReplayServer server;
  server.on("GET", "/v6/deployments", json_reply(R"({"name":"ok"})"));
  HttpClient client(test_loop());
  const auto result = run_awaitable(get_json(client, "Vercel", server.base_url() + "/v6/deployments?teamId=t1", "  tok",
                                             {{"limit", "1"}, {"target", "a b"}}, read_thing));
  ASSERT_TRUE(result.ok()) << result.error();
  const auto seen = server.requests().at(0);
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.query, "teamId=t1&limit=1&target=a+b");
  EXPECT_EQ(seen.header("Authorization"), "Bearer   tok");
  EXPECT_EQ(seen.header("Accept"), "application/json");
  EXPECT_EQ(seen.header("User-Agent"), "quorvel");
}

TEST(GetJson, TokenWithLineBreakIsUnreachableAndNothingIsSent) {
  ReplayServer server;
  server.on("GET", "/", json_reply(R"({"name":"ok"})"));
  HttpClient client(test_loop());
  const auto result =
      run_awaitable(get_json(client, "Sentry", server.base_url() + "/", "tok\r\nX-Evil: 1", {}, read_thing));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Sentry unreachable");
  EXPECT_TRUE(server.requests().empty());
}

TEST(SendJson, AddressThatDoesNotParseIsUnreachable) {
  HttpClient client(test_loop());
  HttpRequest request;
  request.url = "api.vercel.com/v6/deployments";
  const auto result = run_awaitable(send_json(client, request, "Vercel", read_thing));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Vercel unreachable");
}

TEST(ProviderName, NamesInMessages) {
  EXPECT_EQ(provider_name("eas"), "Expo");
  EXPECT_EQ(provider_name("fly"), "Fly.io");
  EXPECT_EQ(provider_name("googleplay"), "Google Play");
  EXPECT_EQ(provider_name("betterstack"), "Better Stack");
  EXPECT_EQ(google_grant_name, "Google");
}

TEST(Bearer, IsACredential) {
  const HttpHeader header = bearer("tok");
  EXPECT_EQ(header.name, "Authorization");
  EXPECT_EQ(header.value, "Bearer tok");
  EXPECT_TRUE(header.credential);
}

TEST(TokenFor, TokenOrItsThreeTexts) {
  const std::shared_ptr<FakeKeyring> keyring_store = std::make_shared<FakeKeyring>();
  FakeKeyring& keyring = *keyring_store;
  ASSERT_TRUE(keyring.inner.write("vercel-1", " tok ").ok());
  TokenStore tokens(keyring_store);
  const auto token_of = [&](const std::string& id) { return run_awaitable(token_for(tokens, id)); };
  EXPECT_EQ(token_of("vercel-1").value(), " tok ");
  EXPECT_EQ(token_of("vercel-2").error(), "no token \"vercel-2\" in keychain");
  keyring.refuse({.read = "Platform secure storage failure: locked"});
  tokens.start_reads({"vercel-2"});
  EXPECT_EQ(token_of("vercel-2").error(),
            "can't read the token \"vercel-2\" from the keychain (Platform secure storage failure: locked)");
  // A keyring that waits for its password is told apart from one that answered.
  keyring.refuse({});
  keyring.hold("vercel-3", {KeyringCall::read});
  TokenStore impatient(keyring_store, std::chrono::milliseconds(1));
  EXPECT_EQ(run_awaitable(token_for(impatient, "vercel-3")).error(),
            "the keychain has not answered for the token \"vercel-3\": it may be waiting for its password");
  keyring.release();
  EXPECT_EQ(run_awaitable(impatient.read_secret("vercel-3")).value(), std::nullopt);
}

TEST(FrameTexts, AccountMissingAndUnknownProvider) {
  EXPECT_EQ(account_missing().text, "account missing");
  EXPECT_EQ(unknown_provider("HTTP").text, "unknown provider HTTP");
}

}  // namespace

namespace request_tests {

std::string own_words(long status) { return "Vercel says " + std::to_string(status); }

struct WordedCase {
  std::string name;
  Reply reply;
  std::string text;
};

class ProviderWording : public testing::TestWithParam<WordedCase> {};

// The provider's own words replace the status texts only: no answer and a cut-off body
// keep the shared texts.
TEST_P(ProviderWording, WordsTheStatusesOnly) {
  ReplayServer server;
  server.on("GET", "/thing", GetParam().reply);
  HttpClient client(test_loop());
  HttpRequest request;
  request.url = server.base_url() + "/thing";
  const auto result = run_awaitable(send_json(client, request, "Vercel", read_thing, own_words));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ProviderWording,
    testing::Values(WordedCase{"not_found", Reply{404, {}, "{}"}, "Vercel says 404"},
                    WordedCase{"unauthorized", Reply{401, {}, "{}"}, "Vercel says 401"},
                    WordedCase{"no_reply", Reply{200, {}, "", 0ms, ReplyFault::reset}, "Vercel unreachable"},
                    WordedCase{"stall_after_head", Reply{200, {}, R"({"name":"ok"})", 0ms, ReplyFault::stall},
                               "unexpected Vercel response"},
                    WordedCase{"not_json", json_reply("<html>"), "unexpected Vercel response"}),
    [](const auto& info) { return info.param.name; });

struct AcceptCase {
  std::string name;
  std::vector<HttpHeader> headers;
  bool asks_for_json;
  std::optional<std::string> accept;
};

class AcceptHeader : public testing::TestWithParam<AcceptCase> {};

// At most one Accept goes out: the request's own wins over the one send_json adds, and a
// request sent as it is asks for no type at all (not even curl's "*/*").
TEST_P(AcceptHeader, AtMostOneAcceptGoesOut) {
  ReplayServer server;
  server.on("GET", "/thing", json_reply(R"({"name":"ok"})"));
  HttpClient client(test_loop());
  HttpRequest request;
  request.url = server.base_url() + "/thing";
  request.headers = GetParam().headers;
  const auto result = run_awaitable(GetParam().asks_for_json ? send_json(client, request, "Vercel", read_thing)
                                                             : send_and_read(client, request, "Vercel", read_thing));
  ASSERT_TRUE(result.ok()) << result.error();
  const auto seen = server.requests().at(0);
  const auto accepts = std::count_if(seen.headers.begin(), seen.headers.end(),
                                     [](const auto& header) { return lower_case(header.first) == "accept"; });
  EXPECT_EQ(accepts, GetParam().accept ? 1 : 0);
  EXPECT_EQ(seen.header("Accept"), GetParam().accept);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, AcceptHeader,
    testing::Values(
        AcceptCase{"json_by_default", {}, true, "application/json"},
        AcceptCase{"own_type_kept", {{"Accept", "application/vnd.github+json"}}, true, "application/vnd.github+json"},
        AcceptCase{"own_type_in_lower_case_kept", {{"accept", "text/plain"}}, true, "text/plain"},
        AcceptCase{"sent_as_it_is", {}, false, std::nullopt}),
    [](const auto& info) { return info.param.name; });

struct EscapeCase {
  std::string name;
  std::string text;
  std::string escaped;
};

class PathEscaped : public testing::TestWithParam<EscapeCase> {};

TEST_P(PathEscaped, KeepsTheTextInThePath) { EXPECT_EQ(path_escaped(GetParam().text), GetParam().escaped); }

INSTANTIATE_TEST_SUITE_P(Texts, PathEscaped,
                         testing::Values(EscapeCase{"plain", "we_1PaA-x.y~z", "we_1PaA-x.y~z"},
                                         EscapeCase{"blank", "my api", "my%20api"},
                                         EscapeCase{"query_and_fragment", "a?b=c#d", "a%3Fb=c%23d"},
                                         EscapeCase{"quotes_and_brackets", "\"<>`{}", "%22%3C%3E%60%7B%7D"},
                                         EscapeCase{"controls", std::string("a\tb\x7f", 4), "a%09b%7F"},
                                         EscapeCase{"non_ascii", "caf\xc3\xa9", "caf%C3%A9"},
                                         // A group path and an escape the user typed stay as they are.
                                         EscapeCase{"slash_escaped", "group/project", "group%2Fproject"},
                                         EscapeCase{"percent_kept", "acme%2Fx", "acme%2Fx"}),
                         [](const auto& info) { return info.param.name; });

TEST(EscapedUrl, JoinsEscapedSegmentsToTheBase) {
  EXPECT_EQ(escaped_url("https://api.example.com/v1", {"apps", "my app?x#y", "machines"}),
            "https://api.example.com/v1/apps/my%20app%3Fx%23y/machines");
  EXPECT_EQ(escaped_url("", {"organizations", "acme"}), "/organizations/acme");
  EXPECT_EQ(escaped_url("https://api.example.com", {}), "https://api.example.com");
}

TEST(ProviderName, EveryRegisteredProviderHasOne) {
  for (const auto& entry : registered_checks().providers) EXPECT_FALSE(provider_name(entry.kind).empty()) << entry.kind;
}

}  // namespace request_tests
