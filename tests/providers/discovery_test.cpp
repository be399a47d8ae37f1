/*
 * Checks discover_candidates, the frame that validates a pasted token and the required options
 * before it calls a kind's discovery routine. It uses a fake table whose routines echo their
 * input, return nothing or fail. The cases fix the order: blank token, then unknown kind, then
 * each required option in table order, then the routine's result. discover_reply runs once against
 * a replay server to show that the provider receives the trimmed token.
 */
#include "providers/discovery.hpp"

#include <gtest/gtest.h>

#include "remote_cases.hpp"
#include "replay_server.hpp"
#include "run_awaitable.hpp"

namespace {

// Answers what the frame handed it: one candidate per option, then the token.
asio::awaitable<Candidates> echo(const RemoteContext&, const RemoteInput& input) {
  std::vector<Candidate> rows;
  // input.values holds only the entry's required options, in table order. The echoed rows
  // therefore show which options the frame passed and in what order.
  for (const auto& [key, value] : input.values) rows.push_back({key, value});
  rows.push_back({"token", input.token});
  co_return rows;
}
asio::awaitable<Candidates> nothing(const RemoteContext&, const RemoteInput&) { co_return std::vector<Candidate>{}; }
asio::awaitable<Candidates> broken(const RemoteContext&, const RemoteInput&) { co_return error("Render API 502"); }

// Kinds missing from this table, such as "http", are unknown providers.
const DiscoveryEntry table[] = {
    {"github", {}, &echo},
    {"fly", {"org"}, &echo},
    {"jenkins", {"host", "username"}, &echo},
    {"neon", {}, &nothing},
    {"render", {}, &broken},
};

struct DiscoveryCase {
  std::string name;
  std::string kind;
  std::string token;
  // The options object's JSON text.
  std::string options;
  // The as_text form of the result: the candidates' JSON, or "error: " and the message.
  std::string answer;
};

class DiscoveryFrame : public testing::TestWithParam<DiscoveryCase> {};

TEST_P(DiscoveryFrame, AnswersTheRoutinesCandidatesOrTheFirstFailingStep) {
  const auto& c = GetParam();
  const ProviderHosts hosts = default_hosts();
  const auto result = run_awaitable(
      discover_candidates(table, hosts, system_clock(), c.kind, c.token, json::parse(c.options)));
  EXPECT_EQ(provider_tests::as_text(result), c.answer);
}

// A blank token is rejected even for an unknown kind, and trimming also removes U+3000 while
// keeping inner spaces. Options are trimmed only to judge blankness, so " me " passes unchanged. A
// number, a blank string or a non-object options value reads as not filled in.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DiscoveryFrame,
    testing::Values(
        DiscoveryCase{"blank_token_before_unknown_kind", "gopher", " \t\n\u3000", "null", "error: Paste a token first"},
        DiscoveryCase{"empty_token", "github", "", "null", "error: Paste a token first"},
        DiscoveryCase{"token_trimmed_inner_blanks_kept", "github", "\n  ab cd\r\n", "null",
                      R"([{"key":"token","name":"ab cd"}])"},
        DiscoveryCase{"accountless_kind", "http", "tok", "null", "error: unknown provider http"},
        DiscoveryCase{"kind_compared_exactly", "GitHub", "tok", "null", "error: unknown provider GitHub"},
        DiscoveryCase{"no_options", "jenkins", "tok", "null", "error: Fill in host first"},
        DiscoveryCase{"second_option_missing", "jenkins", "tok", R"({"host":"https://ci.example"})",
                      "error: Fill in username first"},
        DiscoveryCase{"options_in_row_order_as_sent", "jenkins", "tok",
                      R"({"username":" me ","host":"https://ci.example","extra":"x"})",
                      R"([{"key":"host","name":"https://ci.example"},{"key":"username","name":" me "},)"
                      R"({"key":"token","name":"tok"}])"},
        DiscoveryCase{"option_not_text", "fly", "tok", R"({"org":7})", "error: Fill in org first"},
        DiscoveryCase{"option_blank", "fly", "tok", R"({"org":"  "})", "error: Fill in org first"},
        DiscoveryCase{"options_not_an_object", "fly", "tok", R"(["org"])", "error: Fill in org first"},
        DiscoveryCase{"no_options_needed_missing", "github", "tok", "null", R"([{"key":"token","name":"tok"}])"},
        DiscoveryCase{"no_options_needed_unrelated", "github", "tok", R"({"org":"x"})",
                      R"([{"key":"token","name":"tok"}])"},
        DiscoveryCase{"no_candidates", "neon", "tok", "{}", "[]"},
        DiscoveryCase{"routine_error", "render", "tok", "{}", "error: Render API 502"}),
    [](const auto& info) { return info.param.name; });

// The pasted " re_key\n" arrives as "Bearer re_key".
TEST(DiscoverReply, TrimsThePastedTokenBeforeTheProviderSeesIt) {
  ReplayServer server;
  server.on("GET", "/resend/emails", json_reply(R"({"object":"list","has_more":false,"data":[]})"));
  const ProviderHosts hosts = with_api_base(default_hosts(), server.base_url());
  const auto reply = run_awaitable(discover_reply(hosts, system_clock(), "resend", " re_key\n", nullptr));
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(*reply, R"([{"key":"","name":"Resend"}])");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer re_key");
}

// A null member counts as missing.
TEST(RequireOption, HandsBackTheTextAsSent) {
  EXPECT_EQ(require_option(json{{"org", " acme "}}, "org").value(), " acme ");
  EXPECT_EQ(require_option(json{{"org", nullptr}}, "org").error(), "Fill in org first");
}

}  // namespace
