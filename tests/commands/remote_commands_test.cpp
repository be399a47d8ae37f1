/*
 * Tests for the commands that list an account's remote items and that discover candidates from a
 * pasted token. Each tests a generic frame over a small table of fake routines: the frame reads
 * the account or options, checks the token and the required settings, then calls the routine for
 * the kind and turns its rows or its error into the reply. Listing tests write a services.toml
 * into a temporary folder and tokens into an in-memory credential store. Discovery tests feed
 * kind, token and options directly. Parameterised cases record which failing step wins when
 * several could.
 */
#include "commands/remote_commands.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "config/file.hpp"
#include "replay_server.hpp"
#include "run_awaitable.hpp"
#include "secrets/memory_credential_store.hpp"
#include "secrets/token_store.hpp"
#include "test_certs.hpp"
#include "test_loop.hpp"

namespace fs = std::filesystem;

namespace {

namespace listing {

// Answers what the frame handed it: one row per value, then the token.
asio::awaitable<RemoteItems> echo(const RemoteContext&, const RemoteInput& input) {
  std::vector<RemoteItem> rows;
  for (const auto& [key, value] : input.values) rows.push_back({key, value, std::nullopt, std::nullopt});
  rows.push_back({"token", input.token, std::nullopt, std::nullopt});
  co_return rows;
}
asio::awaitable<RemoteItems> nothing(const RemoteContext&, const RemoteInput&) { co_return std::vector<RemoteItem>{}; }
// The routine's error text must reach the reply unchanged, with only the "error: " prefix that
// answer adds.
asio::awaitable<RemoteItems> broken(const RemoteContext&, const RemoteInput&) { co_return error("Fly.io API 500"); }
// Asks the test server and answers with the user agent it saw.
asio::awaitable<RemoteItems> ask(const RemoteContext& context, const RemoteInput&) {
  HttpRequest request;
  // The "ask" host is repointed at a replay server by the test that uses this routine, so the
  // reply shows the status and the User-Agent the request was sent with.
  request.url = context.hosts.api_of("ask") + "/ping";
  const auto response = co_await context.http.send(request);
  co_return std::vector<RemoteItem>{
      {std::to_string(response.status), response.body.value_or(""), std::nullopt, "fixed"}};
}

// Columns are kind, required settings checked in this order, at most one optional setting, and the
// routine. A kind missing from the table, such as googleplay, yields "unknown provider".
const ListingEntry table[] = {
    {"fly", {"org"}, {}, &echo},      {"posthog", {"host", "project_id"}, {}, &echo},
    {"vercel", {}, "team_id", &echo}, {"neon", {}, {}, &nothing},
    {"render", {}, {}, &broken},      {"ask", {}, {}, &ask},
};

// Fixture holding a temporary config folder, an in-memory credential store shared with a
// TokenStore, and the default provider hosts that single tests may repoint.
class Listing : public testing::Test {
 protected:
  void write_config(std::string_view toml) { std::ofstream(dir_ / "services.toml", std::ios::binary) << toml; }

  // The listing result is rendered as JSON only on success. A failure keeps its text so answer can
  // prefix it.
  Result<std::string> list(const std::string& account_id) {
    auto items = run_awaitable(list_remote_items(table, dir_, tokens, test_loop(), hosts, system_clock(), account_id));
    if (!items) return items.take_error();
    return remote_items_json(*items);
  }
  static std::string answer(const Result<std::string>& result) { return result ? *result : "error: " + result.error(); }

  TempDir temp;
  // This reference binds to temp's path, so temp must stay declared above it. Likewise
  // credentials_store must precede both credentials and tokens.
  const fs::path& dir_ = temp.path();
  const std::shared_ptr<MemoryCredentialStore> credentials_store = std::make_shared<MemoryCredentialStore>();
  MemoryCredentialStore& credentials = *credentials_store;
  TokenStore tokens{credentials_store};
  ProviderHosts hosts = default_hosts();
};

// Deliberately awkward accounts: a duplicated id, a numeric setting, blank settings, padded
// values, and a kind with no listing routine.
constexpr std::string_view accounts = R"(
[[account]]
id = "fly-1"
name = "First"
kind = "fly"
org = "  acme "

[[account]]
id = "fly-1"
name = "Second"
kind = "fly"
org = "other"

[[account]]
id = "fly-num"
name = "Number"
kind = "fly"
org = 5

[[account]]
id = "fly-blank"
name = "Blank"
kind = "fly"
org = "   "

[[account]]
id = "ph-none"
name = "None"
kind = "posthog"

[[account]]
id = "ph-host"
name = "Host"
kind = "posthog"
host = "https://eu.posthog.example"

[[account]]
id = "ph-both"
name = "Both"
kind = "posthog"
project_id = "42"
host = "https://eu.posthog.example"

[[account]]
id = "vc-none"
name = "No team"
kind = "vercel"

[[account]]
id = "vc-blank"
name = "Blank team"
kind = "vercel"
team_id = " "

[[account]]
id = "vc-team"
name = "Team"
kind = "vercel"
team_id = "team_1"

[[account]]
id = "neon-1"
name = "Neon"
kind = "neon"

[[account]]
id = "render-1"
name = "Render"
kind = "render"

[[account]]
id = "gp-1"
name = "Play"
kind = "googleplay"

[[account]]
id = "gp-untokened"
name = "Play"
kind = "googleplay"
)";

// name becomes the test's suffix through the generator lambda at the end of the instantiation.
struct ListingCase {
  std::string name;
  std::string account;
  std::string answer;
};

class ListingFrame : public Listing, public testing::WithParamInterface<ListingCase> {};

TEST_P(ListingFrame, AnswersTheRoutinesRowsOrTheFirstFailingStep) {
  write_config(accounts);
  // Every token is stored with blanks around it to show the frame passes it through untrimmed.
  // gp-untokened gets none, to show the token is read before the kind is looked up.
  for (const auto* id : {"fly-1", "fly-num", "fly-blank", "ph-none", "ph-host", "ph-both", "vc-none", "vc-blank",
                         "vc-team", "neon-1", "render-1", "gp-1"}) {
    (void)credentials.write(id, " tok ");
  }
  EXPECT_EQ(answer(list(GetParam().account)), GetParam().answer);
}

// Rules shown below: account ids match exactly, and the first duplicate wins. A required setting
// that is absent, blank or not text is "missing", but a present one keeps its padding. A blank
// optional setting is dropped like an absent one.
INSTANTIATE_TEST_SUITE_P(
    Accounts, ListingFrame,
    testing::Values(
        ListingCase{"first_of_equal_ids_settings_and_token_as_stored", "fly-1",
                    R"([{"id":"org","name":"  acme ","environment_id":null,"environment_name":null},)"
                    R"({"id":"token","name":" tok ","environment_id":null,"environment_name":null}])"},
        ListingCase{"other_case", "FLY-1", "error: that account no longer exists"},
        ListingCase{"surrounding_blanks", " fly-1", "error: that account no longer exists"},
        ListingCase{"number_setting", "fly-num", "error: org is missing"},
        ListingCase{"blank_setting", "fly-blank", "error: org is missing"},
        ListingCase{"first_missing_in_row_order", "ph-none", "error: host is missing"},
        ListingCase{"second_missing", "ph-host", "error: project_id is missing"},
        ListingCase{
            "required_in_row_order", "ph-both",
            R"([{"id":"host","name":"https://eu.posthog.example","environment_id":null,"environment_name":null},)"
            R"({"id":"project_id","name":"42","environment_id":null,"environment_name":null},)"
            R"({"id":"token","name":" tok ","environment_id":null,"environment_name":null}])"},
        ListingCase{"optional_absent", "vc-none",
                    R"([{"id":"token","name":" tok ","environment_id":null,"environment_name":null}])"},
        ListingCase{"optional_blank", "vc-blank",
                    R"([{"id":"token","name":" tok ","environment_id":null,"environment_name":null}])"},
        ListingCase{"optional_present", "vc-team",
                    R"([{"id":"team_id","name":"team_1","environment_id":null,"environment_name":null},)"
                    R"({"id":"token","name":" tok ","environment_id":null,"environment_name":null}])"},
        ListingCase{"no_rows", "neon-1", "[]"}, ListingCase{"routine_error", "render-1", "error: Fly.io API 500"},
        ListingCase{"kind_without_listing_after_the_token", "gp-1", "error: unknown provider googleplay"},
        ListingCase{"token_before_the_kind", "gp-untokened", R"(error: no token "gp-untokened" in keychain)"}),
    [](const auto& info) { return info.param.name; });

// With no services.toml at all, the lookup fails like an unknown id rather than as a read error.
TEST_F(Listing, WithoutAConfigurationFileNoAccountExists) {
  (void)credentials.write("fly-1", "tok");
  EXPECT_EQ(answer(list("fly-1")), "error: that account no longer exists");
}

TEST_F(Listing, AnUnreadableConfigurationGivesItsOwnText) {
  write_config("account = 1\n");
  // The expected text is taken from load_config itself, so the test follows its wording rather
  // than fixing it.
  const auto expected = load_config(dir_);
  ASSERT_FALSE(expected.ok());
  EXPECT_EQ(answer(list("fly-1")), "error: " + expected.error());
}

TEST_F(Listing, AFailingCredentialStoreGivesItsText) {
  write_config(accounts);
  const std::shared_ptr<MemoryCredentialStore> locked_store = std::make_shared<MemoryCredentialStore>();
  MemoryCredentialStore& locked = *locked_store;
  // The store refuses reads, and the frame wraps the store's own message in its can't-read text.
  locked.refuse({"the keyring is locked", "the keyring is locked", "the keyring is locked"});
  TokenStore locked_tokens{locked_store};
  const auto items =
      run_awaitable(list_remote_items(table, dir_, locked_tokens, test_loop(), hosts, system_clock(), "fly-1"));
  ASSERT_FALSE(items.ok());
  EXPECT_EQ(items.error(), R"(can't read the token "fly-1" from the keychain (the keyring is locked))");
}

TEST_F(Listing, EachCallSendsWithAClientOfItsOwn) {
  write_config("[[account]]\nid = \"a\"\nname = \"A\"\nkind = \"ask\"\n");
  (void)credentials.write("a", "tok");
  ReplayServer server;
  server.on("GET", "/ping", [](const RecordedRequest& request) {
    return Reply{200, {}, request.header("User-Agent").value_or("")};
  });
  // Only the "ask" API host is redirected; the User-Agent echoed back shows the client the frame
  // built for this call.
  hosts.api["ask"] = server.base_url();
  EXPECT_EQ(answer(list("a")), R"([{"id":"200","name":"quorvel","environment_id":null,"environment_name":"fixed"}])");
}

TEST_F(Listing, MailAccountsListTheirOneDeliveryRowWithoutARequest) {
  write_config(
      "[[account]]\nid = \"pm\"\nname = \"P\"\nkind = \"postmark\"\n"
      "[[account]]\nid = \"rs\"\nname = \"R\"\nkind = \"resend\"\n"
      "[[account]]\nid = \"bare\"\nname = \"B\"\nkind = \"postmark\"\n");
  (void)credentials.write("pm", "server-token");
  (void)credentials.write("rs", "re_key");
  ReplayServer server;
  // Every API host points at the server, so any request from the mail kinds would be recorded; the
  // last check proves none was made.
  hosts = with_api_base(default_hosts(), server.base_url());
  const std::string row =
      R"([{"id":"delivery","name":"Delivery","environment_id":null,"environment_name":"Bounces and spam complaints"}])";
  auto reply = [&](const std::string& id) {
    return answer(run_awaitable(list_remote_command(dir_, tokens, test_loop(), hosts, system_clock(), id)));
  };
  EXPECT_EQ(reply("pm"), row);
  EXPECT_EQ(reply("rs"), row);
  // Even without a request, the token is still required: "bare" has none and fails.
  EXPECT_EQ(reply("bare"), R"(error: no token "bare" in keychain)");
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace listing

namespace discovery {

// Mirrors answer in the listing namespace, for discovery results.
std::string as_text(const Candidates& candidates) {
  return candidates ? candidates_json(*candidates) : "error: " + candidates.error();
}

// Answers what the frame handed it: one candidate per option, then the token.
asio::awaitable<Candidates> echo(const RemoteContext&, const RemoteInput& input) {
  std::vector<Candidate> rows;
  for (const auto& [key, value] : input.values) rows.push_back({key, value});
  rows.push_back({"token", input.token});
  co_return rows;
}
asio::awaitable<Candidates> nothing(const RemoteContext&, const RemoteInput&) { co_return std::vector<Candidate>{}; }
asio::awaitable<Candidates> broken(const RemoteContext&, const RemoteInput&) { co_return error("Render API 502"); }

// Columns are kind, required options in the order they are checked and handed over, and the
// routine. Options outside the list, such as "extra", are dropped.
const DiscoveryEntry table[] = {
    {"github", {}, &echo},  {"fly", {"org"}, &echo}, {"jenkins", {"host", "username"}, &echo},
    {"neon", {}, &nothing}, {"render", {}, &broken},
};

struct DiscoveryCase {
  std::string name;
  std::string kind;
  std::string token;
  // The options object's JSON text.
  std::string options;
  std::string answer;
};

class DiscoveryFrame : public testing::TestWithParam<DiscoveryCase> {};

TEST_P(DiscoveryFrame, AnswersTheRoutinesCandidatesOrTheFirstFailingStep) {
  const auto& c = GetParam();
  const ProviderHosts hosts = default_hosts();
  // json::parse("null") yields a null options value, treated like an object without the option.
  const auto result =
      run_awaitable(discover_candidates(table, hosts, system_clock(), c.kind, c.token, json::parse(c.options)));
  EXPECT_EQ(as_text(result), c.answer);
}

// Rules shown below: the token is trimmed, including the ideographic space U+3000, and a blank one
// is refused before the kind is looked up. Kinds match case-sensitively. Options must be a JSON
// object with text values that are not blank, and they are handed over as sent.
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

TEST(DiscoverReply, TrimsThePastedTokenBeforeTheProviderSeesIt) {
  ReplayServer server;
  // An empty email list still yields one candidate, with an empty key, named after the provider.
  server.on("GET", "/resend/emails", json_reply(R"({"object":"list","has_more":false,"data":[]})"));
  const ProviderHosts hosts = with_api_base(default_hosts(), server.base_url());
  const auto reply = run_awaitable(discover_command(hosts, system_clock(), "resend", " re_key\n", nullptr));
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(*reply, R"([{"key":"","name":"Resend"}])");
  ASSERT_EQ(server.requests().size(), 1u);
  // The pasted " re_key\n" reaches the provider trimmed, inside the bearer header.
  EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer re_key");
}

TEST(RequireOption, HandsBackTheTextAsSent) {
  // Unlike the pasted token, option text is not trimmed; a null value counts as not filled in.
  EXPECT_EQ(require_option(json{{"org", " acme "}}, "org").value(), " acme ");
  EXPECT_EQ(require_option(json{{"org", nullptr}}, "org").error(), "Fill in org first");
}

}  // namespace discovery

}  // namespace
