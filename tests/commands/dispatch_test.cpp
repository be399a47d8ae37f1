#include "commands/dispatch.hpp"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>

#include <gtest/gtest.h>

#include "app_harness.hpp"
#include "config/file.hpp"
#include "run_awaitable.hpp"

namespace {

using namespace std::chrono_literals;

// Long enough that a command that does not wait always beats it: it only bounds a hang.
constexpr auto never_reached = 20s;

Config with_account(std::string id) {
  Config config;
  config.account = {{std::move(id), "Octo", "github", {}}};
  return config;
}

class Dispatch : public testing::Test {
 protected:
  // The reply as "ok: …" or "error: …", waiting for asynchronous commands.
  std::string call(std::string_view command, std::string_view args = "{}") { return call(h.app, command, args); }
  static std::string call(AppContext& app, std::string_view command, std::string_view args) {
    return send(app, command, args).get();
  }
  // Hands the command over and gives its reply to come; bounded, should it hold up its caller.
  static std::future<std::string> send(AppContext& app, std::string_view command, std::string_view args) {
    auto promise = std::make_shared<std::promise<std::string>>();
    auto future = promise->get_future();
    auto handed_over = std::async(std::launch::async, [&app, command, args, promise] {
      dispatch_command(app, command, args, [promise](Result<std::string> reply) {
        promise->set_value(reply ? "ok: " + *reply : "error: " + reply.error());
      });
    });
    if (handed_over.wait_for(never_reached) != std::future_status::ready) {
      ADD_FAILURE() << command << " held up the thread that called it";
      std::abort();
    }
    return future;
  }
  Config loaded() { return load_config(h.dir).value(); }
  // The harness's context with a token store of the test's own.
  AppContext with_tokens(TokenStore& tokens) {
    return AppContext{h.dir,     tokens,    h.app.hosts, h.clock,   h.runtime, h.shared,
                      h.updates, h.desktop, h.desktop,   h.desktop, h.log};
  }
  void save(const Config& config) { ASSERT_TRUE(write_config(h.dir, config).ok()); }
  TokenRead token(const std::string& id) { return run_awaitable(h.tokens.read_secret(id)); }

  AppHarness h;
};

TEST_F(Dispatch, ArgumentsAreTakenInOrderWithTheShellsTexts) {
  const struct {
    std::string command, args, reply;
  } cases[] = {
      {"Refresh", "{}", "error: command Refresh not found"},
      {"has_token", "{}",
       "error: invalid args `account` for command `has_token`: command has_token missing required key account"},
      {"has_token", "[1]",
       "error: invalid args `account` for command `has_token`: command has_token missing required key account"},
      {"set_token", "{}",
       "error: invalid args `account` for command `set_token`: command set_token missing required key account"},
      {"set_token", R"({"account":"a","token":5})",
       "error: invalid args `token` for command `set_token`: invalid type: number, expected a string"},
      {"remove_account", R"({"id":null})",
       "error: invalid args `id` for command `remove_account`: invalid type: null, expected a string"},
      {"add_account", R"({"token":"t"})",
       "error: invalid args `account` for command `add_account`: command add_account missing required key account"},
      {"discover", R"({"kind":"github","token":"t","options":[]})",
       "error: invalid args `options` for command `discover`: invalid type: array, expected an object"},
      {"discover", R"({"kind":"stripe","token":" "})", "error: Paste a token first"},
      {"discover", R"({"kind":"stripe","token":" ","options":null})", "error: Paste a token first"},
      {"discover", R"({"kind":"stripe","token":"t","options":7})",
       "error: invalid args `options` for command `discover`: invalid type: number, expected an object"},
      {"list_remote", "{}",
       "error: invalid args `account` for command `list_remote`: command list_remote missing required key account"},
      {"get_statuses", R"({"unused":1})", "ok: []"},
      {"refresh", R"({"unused":1})", "ok: null"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), c.reply) << c.command << " " << c.args;
  EXPECT_FALSE(token("a")->has_value());
}

TEST_F(Dispatch, RefreshRaisesTheFlagAndWakes) {
  EXPECT_EQ(call("refresh"), "ok: null");
  EXPECT_TRUE(h.shared.force_refresh.load());
  EXPECT_TRUE(h.woken());
}

TEST_F(Dispatch, SetTokenStoresItTrimmedAndWakes) {
  save(with_account("gh-1"));
  EXPECT_EQ(call("set_token", R"({"account":"gh-1","token":" \t tok\r\n"})"), "ok: null");
  EXPECT_EQ(token("gh-1")->value(), "tok");
  EXPECT_EQ(call("has_token", R"({"account":"gh-1"})"), "ok: true");
  EXPECT_EQ(call("has_token", R"({"account":"nobody"})"), "ok: false");
  EXPECT_TRUE(h.woken());
}

TEST_F(Dispatch, SaveConfigValidatesWritesAndWakes) {
  EXPECT_EQ(call("save_config", R"({"config":{"interval_secs":5}})"), "ok: null");
  EXPECT_EQ(loaded().interval_secs, 15u);
  EXPECT_TRUE(h.woken());
  EXPECT_EQ(call("get_config"),
            R"(ok: {"interval_secs":15,"notifications":true,"account":[],"project":[],"service":[]})");
}

TEST_F(Dispatch, ARefusedConfigurationWritesNothingAndWakesNobody) {
  Config config;
  config.interval_secs = 99;
  save(config);
  const std::string refused[] = {
      R"({"config":{"interval_secs":-5}})",
      R"({"config":{"interval_secs":1.5}})",
      R"({"config":[60,true,[],[],[],6]})",
      R"({"config":{"project":[{"id":"p","name":" "}]}})",
  };
  for (const auto& args : refused) {
    const std::string reply = call("save_config", args);
    EXPECT_EQ(reply.rfind("error: ", 0), 0u) << args;
    EXPECT_EQ(loaded().interval_secs, 99u) << args;
  }
  EXPECT_EQ(
      call("save_config", R"({"config":"text"})").rfind("error: invalid args `config` for command `save_config`: ", 0),
      0u);
  EXPECT_FALSE(h.woken());
}

TEST_F(Dispatch, AddAccountRefusesATakenIdBeforeValidating) {
  save(with_account("gh-1"));
  EXPECT_EQ(call("add_account", R"({"account":{"id":"gh-1","name":"","kind":"github"},"token":"t"})"),
            "error: that account already exists");
  EXPECT_FALSE(token("gh-1")->has_value());
  EXPECT_FALSE(h.woken());
}

TEST_F(Dispatch, AddAccountStoresTheTokenThenWritesTheFile) {
  EXPECT_EQ(
      call("add_account", R"({"account":{"id":"gh-2","name":"Mine","kind":"github","login":"me"},"token":" t "})"),
      "ok: null");
  EXPECT_EQ(token("gh-2")->value(), "t");
  ASSERT_EQ(loaded().account.size(), 1u);
  EXPECT_EQ(loaded().account[0].settings.at("login"), "me");
  EXPECT_TRUE(h.woken());

  h.credentials.refuse({.write = "the keychain refused the token"});
  EXPECT_EQ(call("add_account", R"({"account":{"id":"gh-3","name":"Other","kind":"github"},"token":"t"})"),
            "error: the keychain refused the token");
  EXPECT_EQ(loaded().account.size(), 1u);
  EXPECT_FALSE(h.woken());
}

TEST_F(Dispatch, RemoveAccountDropsItsItemsAndThenItsToken) {
  Config config;
  config.account = {{"a", "A", "github", {}}, {"b", "B", "github", {}}};
  config.project = {{"p", "P"}};
  config.service = {{"one", "p", "github", "a", {}},
                    {"two", "p", "github", "b", {}},
                    {"three", "p", "github", "a", {}},
                    {"site", "p", "http", std::nullopt, {{"url", "https://example.test"}}}};
  save(config);
  ASSERT_TRUE(h.tokens.store_secret("a", "t").ok());
  EXPECT_EQ(call("remove_account", R"({"id":"a"})"), "ok: null");
  const Config after = loaded();
  ASSERT_EQ(after.account.size(), 1u);
  EXPECT_EQ(after.account[0].id, "b");
  ASSERT_EQ(after.service.size(), 2u);
  EXPECT_EQ(after.service[0].name, "two");
  EXPECT_EQ(after.service[1].name, "site");
  EXPECT_EQ(after.project.size(), 1u);
  EXPECT_FALSE(token("a")->has_value());
  EXPECT_TRUE(h.woken());
}

// A token is stored for any account id, in the file or not yet: a script may store it
// before it saves the account.
TEST_F(Dispatch, SetTokenStoresATokenForAnAccountNotInTheFile) {
  save(with_account("other"));
  EXPECT_EQ(call("set_token", R"({"account":"later","token":"t"})"), "ok: null");
  EXPECT_EQ(h.credentials.inner.read("later").value(), "t");
  EXPECT_TRUE(h.woken());
}

// The file is written without the account whatever the keyring says; a refused deletion
// replies the keyring's own text and wakes nobody: the next cycle picks the file up.
TEST_F(Dispatch, RemoveAccountWhoseTokenStaysRepliesTheKeyringsTextAndWakesNobody) {
  for (const std::string refusal :
       {"Platform secure storage failure: refused", MemoryCredentialStore::locked_refusal}) {
    save(with_account("a"));
    h.credentials.refuse({.remove = refusal});
    EXPECT_EQ(call("remove_account", R"({"id":"a"})"), "error: " + refusal);
    EXPECT_TRUE(loaded().account.empty());
    EXPECT_FALSE(h.woken());
  }
}

// The process's threads now, as the kernel counts them.
std::size_t thread_count() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoul(line.substr(8));
  return 0;
}

// However many token changes wait behind an open password prompt, they hold one thread
// between them; its Cancel answers every one, without a prompt each.
TEST_F(Dispatch, TokenChangesBehindAnOpenPromptShareOneThreadAndTakeItsCancel) {
  const auto set_token = [](int account) {
    return R"({"account":"acc-)" + std::to_string(account) + R"(","token":"t"})";
  };
  h.credentials.hold("acc-0", {KeyringCall::write});
  std::vector<std::future<std::string>> replies;
  replies.push_back(send(h.app, "set_token", set_token(0)));
  ASSERT_TRUE(h.credentials.wait_for_held());
  const std::size_t threads_before = thread_count();
  for (int account = 1; account < 10; ++account) replies.push_back(send(h.app, "set_token", set_token(account)));
  EXPECT_TRUE(eventually([&] { return thread_count() <= threads_before; })) << thread_count();
  h.credentials.release(MemoryCredentialStore::locked_refusal);
  for (auto& reply : replies) EXPECT_EQ(reply.get(), std::string("error: ") + MemoryCredentialStore::locked_refusal);
  EXPECT_EQ(h.credentials.may_prompt(), 1u);
  EXPECT_FALSE(h.woken());
}

TEST_F(Dispatch, AsynchronousCommandsReplyWhenTheirTaskEnds) {
  EXPECT_EQ(call("list_remote", R"({"account":"a"})"), "error: that account no longer exists");
  // The harness's update server is a port nothing answers on.
  EXPECT_EQ(call("check_update"), "error: Couldn't check for updates right now.");
}

// While one account's keyring call waits, the command that asked waits with it and nothing
// else does: the other commands answer, a token in memory is served, a save of the file goes
// through; then the held command replies the keyring's failure.
TEST_F(Dispatch, AKeyringThatWaitsHoldsUpOnlyTheCommandThatAskedIt) {
  const struct {
    std::string command, args;
  } cases[] = {
      {"has_token", R"({"account":"held"})"},
      {"set_token", R"({"account":"held","token":"t"})"},
      {"add_account", R"({"account":{"id":"held","name":"Held","kind":"github"},"token":"t"})"},
      {"remove_account", R"({"id":"held"})"},
  };
  for (const auto& c : cases) {
    Config both = with_account("other");
    if (c.command == "set_token") both.account.push_back({"held", "Held", "github", {}});
    save(both);
    const std::shared_ptr<FakeKeyring> keyring_store = std::make_shared<FakeKeyring>();
    FakeKeyring& keyring = *keyring_store;
    ASSERT_TRUE(keyring.inner.write("other", "t").ok());
    TokenStore tokens(keyring_store);
    AppContext app = with_tokens(tokens);
    // Read before the keyring holds its calls: every other call waits behind a held one.
    ASSERT_EQ(call(app, "has_token", R"({"account":"other"})"), "ok: true");
    keyring.hold("held", {KeyringCall::read, KeyringCall::write, KeyringCall::remove});
    auto held = send(app, c.command, c.args);
    ASSERT_TRUE(keyring.wait_for_held()) << c.command;
    EXPECT_EQ(call(app, "get_statuses", "{}"), "ok: []") << c.command;
    EXPECT_EQ(call(app, "has_token", R"({"account":"other"})"), "ok: true") << c.command;
    EXPECT_EQ(call(app, "save_config",
                   R"({"config":{"interval_secs":30,"account":[{"id":"other","name":"Octo","kind":"github"}]}})"),
              "ok: null")
        << c.command;
    EXPECT_EQ(held.wait_for(0s), std::future_status::timeout) << c.command;
    keyring.release("the keyring is locked");
    EXPECT_NE(held.get().find("the keyring is locked"), std::string::npos) << c.command;
    EXPECT_EQ(loaded().interval_secs, 30u) << c.command;
  }
}

// A save that lands while the keyring takes a new account's token is kept beside the account.
TEST_F(Dispatch, AddAccountKeepsASaveMadeWhileTheKeyringWaits) {
  const std::shared_ptr<FakeKeyring> keyring_store = std::make_shared<FakeKeyring>();
  FakeKeyring& keyring = *keyring_store;
  keyring.hold("new", {KeyringCall::write});
  TokenStore tokens(keyring_store);
  AppContext app = with_tokens(tokens);
  auto held = send(app, "add_account", R"({"account":{"id":"new","name":"New","kind":"github"},"token":"t"})");
  ASSERT_TRUE(keyring.wait_for_held());
  EXPECT_EQ(call(app, "save_config", R"({"config":{"interval_secs":30,"project":[{"id":"p","name":"P"}]}})"),
            "ok: null");
  keyring.release();
  EXPECT_EQ(held.get(), "ok: null");
  const Config after = loaded();
  EXPECT_EQ(after.interval_secs, 30u);
  ASSERT_EQ(after.project.size(), 1u);
  ASSERT_EQ(after.account.size(), 1u);
  EXPECT_EQ(after.account[0].id, "new");
  EXPECT_EQ(keyring.inner.read("new").value(), "t");
}

}  // namespace

// The commands of one account run whole and in the order they came, while the keyring
// holds the first one's call as a password prompt does; a save of the page's copy sent
// meanwhile cannot bring back an account being removed.
TEST_F(Dispatch, OneAccountsCommandsRunWholeInTheOrderTheyCame) {
  const std::string add_first = R"({"account":{"id":"acc","name":"A","kind":"github"},"token":"first"})";
  const std::string add_second = R"({"account":{"id":"acc","name":"A","kind":"github"},"token":"second"})";
  Config connected = with_account("acc");
  connected.project = {{"p", "Old"}};
  connected.service = {{"one", "p", "github", "acc", {{"repo", "o/r"}}}};
  const std::string stale_copy_renamed =
      R"({"config":{"account":[{"id":"acc","name":"A","kind":"github"}],"project":[{"id":"p","name":"New"}],)"
      R"("service":[{"name":"one","project":"p","kind":"github","account":"acc","repo":"o/r"}]}})";
  struct Sent {
    std::string command, args, reply;
  };
  const struct {
    std::string name;
    Config before;
    KeyringCall held;
    std::vector<Sent> sent;
    bool account_in_file;
    std::optional<std::string> token_after;
  } races[] = {
      {"two adds of one new id",
       Config{},
       KeyringCall::write,
       {{"add_account", add_first, "ok: null"}, {"add_account", add_second, "error: that account already exists"}},
       true,
       "first"},
      {"an add, then the removal of that account",
       Config{},
       KeyringCall::write,
       {{"add_account", add_first, "ok: null"}, {"remove_account", R"({"id":"acc"})", "ok: null"}},
       false,
       std::nullopt},
      {"four token changes",
       with_account("acc"),
       KeyringCall::write,
       {{"set_token", R"({"account":"acc","token":"t1"})", "ok: null"},
        {"set_token", R"({"account":"acc","token":"t2"})", "ok: null"},
        {"set_token", R"({"account":"acc","token":"t3"})", "ok: null"},
        {"set_token", R"({"account":"acc","token":"t4"})", "ok: null"}},
       true,
       "t4"},
      {"a removal, then a token change",
       with_account("acc"),
       KeyringCall::remove,
       {{"remove_account", R"({"id":"acc"})", "ok: null"},
        {"set_token", R"({"account":"acc","token":"late"})", "ok: null"}},
       false,
       "late"},
      {"a removal, then a save of the page's copy",
       connected,
       KeyringCall::remove,
       {{"remove_account", R"({"id":"acc"})", "ok: null"}, {"save_config", stale_copy_renamed, "ok: null"}},
       false,
       std::nullopt},
  };
  for (const auto& race : races) {
    SCOPED_TRACE(race.name);
    save(race.before);
    const std::shared_ptr<FakeKeyring> keyring_store = std::make_shared<FakeKeyring>();
    FakeKeyring& keyring = *keyring_store;
    ASSERT_TRUE(keyring.inner.write("acc", "old").ok());
    TokenStore tokens(keyring_store);
    AppContext app = with_tokens(tokens);
    keyring.hold("acc", {race.held});
    std::vector<std::future<std::string>> replies;
    replies.push_back(send(app, race.sent[0].command, race.sent[0].args));
    ASSERT_TRUE(keyring.wait_for_held());
    for (std::size_t i = 1; i < race.sent.size(); ++i)
      replies.push_back(send(app, race.sent[i].command, race.sent[i].args));
    keyring.release();
    for (std::size_t i = 0; i < race.sent.size(); ++i) EXPECT_EQ(replies[i].get(), race.sent[i].reply) << i;
    const Config after = loaded();
    EXPECT_EQ(!after.account.empty(), race.account_in_file);
    EXPECT_TRUE(after.service.empty());
    if (!race.before.project.empty()) {
      EXPECT_EQ(after.project.at(0).name, "New");
    }
    EXPECT_EQ(keyring.inner.read("acc").value(), race.token_after);
    EXPECT_EQ(run_awaitable(tokens.read_secret("acc")).value(), race.token_after);
  }
}
