// Runs inside run_with_keyring.sh: a private session bus with an unlocked login keyring;
// the NoDefaultKeyring cases with a keyring that has no collection at all, the LockedKeyring
// cases with the login keyring locked.
#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/json.hpp"
#include "config/file.hpp"
#include "eventually.hpp"
#include "fixtures.hpp"
#include "host_process.hpp"
#include "let_go_on_failure.hpp"
#include "platform/linux/credential_store_libsecret.hpp"
#include "replay_server.hpp"
#include "result_matchers.hpp"
#include "run_awaitable.hpp"
#include "secrets/token_store.hpp"
#include "session_bus_call.hpp"
#include "stand_in_prompter.hpp"

namespace {

// Another program's view of the keyring, to check what really was stored.
std::string secret_tool(const std::string& arguments) {
  std::string output;
  if (FILE* pipe = ::popen(("secret-tool " + arguments + " 2>/dev/null").c_str(), "r")) {
    char buffer[256];
    while (const auto got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
    ::pclose(pipe);
  }
  return output;
}

VariantPtr call_keyring(const char* method, GVariant* arguments, const char* reply_type) {
  return call_on_session_bus("org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                             method, arguments, reply_type);
}

// The unique name of the process that serves the keyring now; empty when none does.
std::string keyring_owner() {
  const VariantPtr reply = call_on_session_bus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                               "GetNameOwner", g_variant_new("(s)", "org.freedesktop.secrets"), "(s)");
  if (!reply) return "";
  const gchar* owner = nullptr;
  g_variant_get(reply.get(), "(&s)", &owner);
  return owner;
}

// Another gnome-keyring takes the bus name over from the running one, as after the daemon
// crashed and was started again, and opens the same keyring files.
void replace_keyring_daemon() {
  const std::string before = keyring_owner();
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(std::system("printf pw | gnome-keyring-daemon --replace --unlock --components=secrets >/dev/null 2>&1"), 0);
  ASSERT_TRUE(eventually([&] {
    const std::string now = keyring_owner();
    return !now.empty() && now != before;
  })) << "no new keyring daemon took the bus name";
}

// The keyring daemon ends at once, as in a crash or at the end of a session.
void kill_keyring_daemon() {
  const VariantPtr reply =
      call_on_session_bus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "GetConnectionUnixProcessID", g_variant_new("(s)", "org.freedesktop.secrets"), "(u)");
  ASSERT_TRUE(reply) << "no keyring daemon to end";
  guint32 pid = 0;
  g_variant_get(reply.get(), "(u)", &pid);
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
  ASSERT_TRUE(eventually([] { return keyring_owner().empty(); })) << "the keyring daemon kept its bus name";
}

// A new gnome-keyring on the same keyring files, its login keyring unlocked.
void start_keyring_daemon() {
  ASSERT_EQ(std::system("printf pw | gnome-keyring-daemon --replace --unlock --components=secrets >/dev/null 2>&1"), 0);
  ASSERT_TRUE(eventually([] { return !keyring_owner().empty(); })) << "no keyring daemon took the bus name";
}

// Locking needs no password, so gnome-keyring does it without a prompt.
void lock_login_keyring() {
  const char* login[] = {"/org/freedesktop/secrets/collection/login"};
  ASSERT_TRUE(call_keyring("Lock", g_variant_new("(@ao)", g_variant_new_objv(login, 1)), "(aoo)"));
}

// How many items match the target in the keyring's answer to a search, which unlocks
// nothing: its first list holds the unlocked ones, its second the locked ones.
gsize matches_in(const std::string& target, gsize list) {
  GVariantBuilder attributes;
  g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&attributes, "{ss}", "target", target.c_str());
  const VariantPtr found = call_keyring("SearchItems", g_variant_new("(a{ss})", &attributes), "(aoao)");
  if (!found) return 0;
  const VariantPtr matches(g_variant_get_child_value(found.get(), list));
  return g_variant_n_children(matches.get());
}

gsize unlocked_matches(const std::string& target) { return matches_in(target, 0); }
gsize locked_matches(const std::string& target) { return matches_in(target, 1); }

// Stores an item into gnome-keyring's session collection, which is never locked.
void store_in_session_collection(const std::string& target, const std::string& token) {
  const std::string into_session = "--collection=/org/freedesktop/secrets/aliases/session";
  const std::string command =
      "printf '" + token + "' | secret-tool store --label=s " + into_session + " target " + target;
  ASSERT_EQ(std::system(command.c_str()), 0);
}

// Another program's lookup in the same keyring: it ends (its own prompt cancelled at
// once) instead of waiting on a keyring jammed by several lookups waiting on one unlock.
bool another_program_is_answered() {
  return std::system("timeout 20 secret-tool lookup target other-program.quorvel >/dev/null 2>&1") >> 8 != 124;
}

// A second keyring beside login, made with its own password and locked, as an old keyring the
// user keeps locked; deleted when it goes, so later tests see only login.
class SecondKeyring {
 public:
  SecondKeyring() {
    const VariantPtr session =
        call_keyring("OpenSession", g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)");
    if (!session) return;
    const gchar* session_path = nullptr;
    g_variant_get_child(session.get(), 1, "&o", &session_path);
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label",
                          g_variant_new_string("Other"));
    const std::string password = "other-pw";
    GVariant* master = g_variant_new(
        "(o@ay@ays)", session_path, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1), "text/plain");
    // gnome-keyring's own call for a keyring whose password is given, which asks nothing.
    const VariantPtr made =
        call_on_session_bus("org.freedesktop.secrets", "/org/freedesktop/secrets",
                            "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "CreateWithMasterPassword",
                            g_variant_new("(@a{sv}@(oayays))", g_variant_builder_end(&properties), master), "(o)");
    if (!made) return;
    const gchar* path = nullptr;
    g_variant_get_child(made.get(), 0, "&o", &path);
    path_ = path;
    const char* objects[] = {path};
    locked_ = call_keyring("Lock", g_variant_new("(@ao)", g_variant_new_objv(objects, 1)), "(aoo)") != nullptr;
  }
  ~SecondKeyring() {
    if (path_.empty()) return;
    call_on_session_bus("org.freedesktop.secrets", path_.c_str(), "org.freedesktop.Secret.Collection", "Delete",
                        nullptr, "(o)");
  }
  SecondKeyring(const SecondKeyring&) = delete;
  SecondKeyring& operator=(const SecondKeyring&) = delete;

  bool made_locked() const { return locked_; }

 private:
  std::string path_;
  bool locked_ = false;
};

// Three website items and one item per account, cycles a second apart (written by hand).
Config websites_and_accounts(const std::string& site_url, const std::vector<std::string>& ids) {
  Config config;
  config.interval_secs = 1;
  config.project = {{"p", "Web"}};
  for (const char* name : {"one", "two", "three"})
    config.service.push_back({name, "p", "http", std::nullopt, {{"url", site_url}}});
  for (const auto& id : ids) {
    config.account.push_back({id, "Work " + id, "github", {}});
    config.service.push_back({"build " + id, "p", "github", id, {{"repo", "o/r"}}});
  }
  return config;
}

// The details of the accounts' items of one cycle, by account; every website item is up.
std::map<std::string, std::string> account_details(const std::string& statuses_json, std::size_t accounts) {
  const json statuses = json::parse(statuses_json);
  EXPECT_EQ(statuses.size(), 3 + accounts);
  std::map<std::string, std::string> details;
  for (const auto& status : statuses) {
    const std::string name = status["name"];
    if (name.rfind("build ", 0) == 0) {
      details[name.substr(6)] = status["detail"];
    } else {
      EXPECT_EQ(status["level"], "ok") << status.dump();
    }
  }
  return details;
}

std::string waiting_text(const std::string& id) {
  return "the keychain has not answered for the token \"" + id + "\": it may be waiting for its password";
}

std::string locked_text(const std::string& id) {
  return "can't read the token \"" + id + "\" from the keychain (" + keyring_fault_text(KeyringFault::locked, "") + ")";
}

// The documented example run, as every account's item shows it once its token is read.
std::string passing_text(const std::string&) { return "#412 success · CI · Fix login"; }

std::map<std::string, std::string> each_saying(const std::vector<std::string>& ids,
                                               std::string (*text)(const std::string&)) {
  std::map<std::string, std::string> details;
  for (const auto& id : ids) details[id] = text(id);
  return details;
}

class Keyring : public testing::Test {
 protected:
  LibsecretCredentialStore store;
};

TEST_F(Keyring, StoresReplacesReadsAndDeletes) {
  EXPECT_THAT(store.read("github-1"), Holds(std::nullopt));
  ASSERT_TRUE(store.write("github-1", "first").ok());
  ASSERT_TRUE(store.write("github-1", "second").ok());
  EXPECT_THAT(store.read("github-1"), Holds("second"));
  EXPECT_EQ(secret_tool("lookup target github-1.quorvel"), "second");
  ASSERT_TRUE(store.remove("github-1").ok());
  EXPECT_THAT(store.read("github-1"), Holds(std::nullopt));
  EXPECT_EQ(secret_tool("lookup target github-1.quorvel"), "");
}

TEST_F(Keyring, AccountsDoNotShareItems) {
  ASSERT_TRUE(store.write("a", "token a").ok());
  ASSERT_TRUE(store.write("b", "token b").ok());
  EXPECT_THAT(store.read("a"), Holds("token a"));
  EXPECT_THAT(store.read("b"), Holds("token b"));
  ASSERT_TRUE(store.remove("a").ok());
  EXPECT_THAT(store.read("b"), Holds("token b"));
}

TEST_F(Keyring, DeletingWhatIsNotThereSucceeds) { EXPECT_TRUE(store.remove("never-stored").ok()); }

TEST_F(Keyring, TakesLongTokensAndEmptyOnes) {
  const std::string key_document(20000, 'k');
  ASSERT_TRUE(store.write("googleplay-1", key_document).ok());
  EXPECT_THAT(store.read("googleplay-1"), Holds(key_document));
  ASSERT_TRUE(store.write("empty", "").ok());
  EXPECT_THAT(store.read("empty"), Holds(""));
}

TEST_F(Keyring, ReadsAnItemAnotherProgramStored) {
  ASSERT_EQ(std::system("printf 'from elsewhere' | secret-tool store --label=other target other-1.quorvel"), 0);
  EXPECT_THAT(store.read("other-1"), Holds("from elsewhere"));
}

TEST_F(Keyring, RefusesASecretThatIsNotText) {
  ASSERT_EQ(std::system("printf '\\377\\376' | secret-tool store --label=bad target bad-1.quorvel"), 0);
  EXPECT_THAT(store.read("bad-1"), FailsWith("Data is not UTF-8 encoded"));
}

// The core calls the store from several threads at once; after the daemon is replaced,
// reads, writes and deletions all reach the new one.
TEST_F(Keyring, ReachesTheServiceThatReplacedTheOneItFirstUsed) {
  StandInPrompter prompter;
  constexpr int accounts = 8;
  const auto account = [](int i) { return "restart-" + std::to_string(i); };
  const auto token = [](int i) { return "token " + std::to_string(i); };
  for (int i = 0; i < accounts; ++i) ASSERT_TRUE(store.write(account(i), token(i)).ok());
  ASSERT_THAT(store.read(account(0)), Holds(token(0)));

  ASSERT_NO_FATAL_FAILURE(replace_keyring_daemon());
  std::vector<std::string> answers(accounts);
  std::vector<std::thread> readers;
  for (int i = 0; i < accounts; ++i) {
    readers.emplace_back([&, i] {
      const auto read = store.read(account(i));
      answers[i] = read.ok() ? read.value().value_or("no token") : read.error();
    });
  }
  for (auto& reader : readers) reader.join();
  for (int i = 0; i < accounts; ++i) EXPECT_EQ(answers[i], token(i)) << account(i);

  ASSERT_TRUE(store.write(account(0), "replaced").ok());
  EXPECT_EQ(secret_tool("lookup target restart-0.quorvel"), "replaced");
  ASSERT_TRUE(store.remove(account(1)).ok());
  EXPECT_EQ(secret_tool("lookup target restart-1.quorvel"), "");
  EXPECT_THAT(prompter.shown(), testing::IsEmpty());
}

// A second keyring, locked and empty, says nothing of a token in login: it is read, replaced
// and removed with no prompt. With login locked too, the one prompt is login's, and its
// password brings the token.
TEST_F(Keyring, ALockedEmptyKeyringBesideLoginIsNeverAskedAbout) {
  StandInPrompter prompter;
  LetGoOnFailure cancel_on_failure{[&] { prompter.cancel_held(); }};
  const SecondKeyring other;
  ASSERT_TRUE(other.made_locked());
  ASSERT_THAT(store.write("beside-1", "first"), Succeeds());
  EXPECT_THAT(store.read("beside-1"), Holds("first"));
  EXPECT_THAT(store.write("beside-1", "second"), Succeeds());
  EXPECT_EQ(secret_tool("lookup target beside-1.quorvel"), "second");
  EXPECT_THAT(store.remove("beside-1"), Succeeds());
  EXPECT_EQ(secret_tool("lookup target beside-1.quorvel"), "");
  EXPECT_THAT(prompter.shown(), testing::IsEmpty());

  ASSERT_THAT(store.write("beside-1", "third"), Succeeds());
  ASSERT_NO_FATAL_FAILURE(lock_login_keyring());
  prompter.hold();
  const auto shared_store = std::make_shared<LibsecretCredentialStore>();
  auto answer = std::make_shared<std::promise<Result<std::optional<std::string>>>>();
  auto read = answer->get_future();
  std::thread([answer, shared_store] { answer->set_value(shared_store->read("beside-1")); }).detach();
  ASSERT_TRUE(eventually([&] { return prompter.shown().size() == 1; }));
  prompter.type_into_held("pw");
  ASSERT_EQ(read.wait_for(hang_bound), std::future_status::ready) << "the read still waits";
  EXPECT_THAT(read.get(), Holds("third"));
  ASSERT_THAT(prompter.shown(), testing::SizeIs(1));
  EXPECT_THAT(prompter.shown().front(), testing::HasSubstr("login"));
  EXPECT_THAT(store.remove("beside-1"), Succeeds());
}

// Runs `meanwhile` once, just before this process sends its first Delete of an item: as
// if another program deleted the item between our search and our deletion.
class BeforeTheFirstDeletion {
 public:
  explicit BeforeTheFirstDeletion(std::string meanwhile)
      : bus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)), meanwhile_(std::move(meanwhile)) {
    filter_ = g_dbus_connection_add_filter(bus_, &BeforeTheFirstDeletion::on_message, this, nullptr);
  }
  ~BeforeTheFirstDeletion() {
    g_dbus_connection_remove_filter(bus_, filter_);
    g_object_unref(bus_);
  }
  bool ran() const { return ran_; }

 private:
  // Called on the bus's own thread, which sends the message only once this returns.
  static GDBusMessage* on_message(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self) {
    auto& hook = *static_cast<BeforeTheFirstDeletion*>(self);
    if (!incoming && !hook.ran_ && g_strcmp0(g_dbus_message_get_member(message), "Delete") == 0 &&
        g_strcmp0(g_dbus_message_get_interface(message), "org.freedesktop.Secret.Item") == 0) {
      hook.ran_ = std::system(hook.meanwhile_.c_str()) == 0;
    }
    return message;
  }

  GDBusConnection* bus_;
  std::string meanwhile_;
  guint filter_ = 0;
  std::atomic<bool> ran_ = false;
};

// gnome-keyring answers a deletion of an item that is gone with "Object does not exist at
// path …": the item is gone, as asked.
TEST_F(Keyring, ADeletionThatRacesAnotherProgramsDeletionSucceeds) {
  ASSERT_TRUE(store.write("raced", "token").ok());
  const BeforeTheFirstDeletion another_program("secret-tool clear target raced.quorvel");
  const Status removed = store.remove("raced");
  ASSERT_TRUE(another_program.ran());
  EXPECT_TRUE(removed.ok()) << removed.error();
  EXPECT_THAT(store.read("raced"), Holds(std::nullopt));
}

// Storing needs the default collection: gnome-keyring asks for the password of a new one,
// and the user cancels. Reading and deleting search whatever there is, and ask nothing.
TEST(NoDefaultKeyring, ACancelledNewKeyringPromptReadsAsCancelled) {
  StandInPrompter prompter;
  LibsecretCredentialStore store;
  const Status stored = store.write("github-1", "token");
  ASSERT_FALSE(stored.ok());
  EXPECT_THAT(stored, FailsWith(keyring_fault_text(KeyringFault::prompt_dismissed, "")));
  EXPECT_THAT(prompter.shown(), testing::SizeIs(1));
  EXPECT_THAT(store.read("github-1"), Holds(std::nullopt));
  EXPECT_TRUE(store.remove("github-1").ok());
  EXPECT_THAT(prompter.shown(), testing::SizeIs(1));
}

// The login keyring locked, as on a desktop that logged in without its password, holding a
// token stored before. Every unlock prompt is cancelled, a held one once the test cancels
// it or an assertion fails.
class LockedKeyring : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    LibsecretCredentialStore store;
    ASSERT_TRUE(store.write("gitlab-1", "token").ok());
    for (const auto& id : account_ids) ASSERT_TRUE(store.write(id, "token of " + id).ok());
    ASSERT_TRUE(store.write("other-program", "its secret").ok());
    ASSERT_NO_FATAL_FAILURE(lock_login_keyring());
  }
  static inline const std::vector<std::string> account_ids = {"acc-1", "acc-2", "acc-3", "acc-4", "acc-5"};

  StandInPrompter prompter;
  LetGoOnFailure cancel_on_failure{[this] { prompter.cancel_held(); }};
  LibsecretCredentialStore store;
};

// The read asks to unlock once; after Cancel it says the keyring is locked, not that the
// token is missing, and asks no more.
TEST_F(LockedKeyring, ACancelledUnlockReadsAsLocked) {
  const auto read = store.read("gitlab-1");
  ASSERT_FALSE(read.ok());
  EXPECT_THAT(read, FailsWith(keyring_fault_text(KeyringFault::locked, "")));
  EXPECT_THAT(prompter.shown(), testing::SizeIs(1));
}

TEST_F(LockedKeyring, AnAccountWithoutAnItemHasNoTokenAndAsksNothing) {
  EXPECT_THAT(store.read("github-9"), Holds(std::nullopt));
  EXPECT_THAT(prompter.shown(), testing::IsEmpty());
}

// gnome-keyring lists a locked collection's items, so a search that finds none there means
// the account has none: it reads as having no token and is removed, with nothing unlocked.
TEST_F(LockedKeyring, AnAccountWithoutAnItemIsRemovedWithoutAPrompt) {
  ASSERT_NO_FATAL_FAILURE(lock_login_keyring());
  EXPECT_THAT(store.read("github-9"), Holds(std::nullopt));
  EXPECT_THAT(store.remove("github-9"), Succeeds());
  EXPECT_THAT(store.look("github-9"), Holds(std::nullopt));
  EXPECT_THAT(prompter.shown(), testing::IsEmpty());
  EXPECT_EQ(locked_matches("gitlab-1.quorvel"), 1u);
}

// Storing and deleting need the keyring unlocked: each asks once, and after Cancel the
// item is still there, locked.
TEST_F(LockedKeyring, ACancelledUnlockForAChangeReadsAsCancelled) {
  const struct {
    const char* name;
    Status (*change)(LibsecretCredentialStore&);
  } cases[] = {
      {"store", [](LibsecretCredentialStore& s) { return s.write("gitlab-1", "other"); }},
      {"delete", [](LibsecretCredentialStore& s) { return s.remove("gitlab-1"); }},
  };
  for (const auto& c : cases) {
    const auto asked_before = prompter.shown().size();
    const Status changed = c.change(store);
    ASSERT_FALSE(changed.ok()) << c.name;
    EXPECT_THAT(changed, FailsWith(keyring_fault_text(KeyringFault::prompt_dismissed, ""))) << c.name;
    EXPECT_EQ(prompter.shown().size(), asked_before + 1) << c.name;
  }
  EXPECT_EQ(locked_matches("gitlab-1.quorvel"), 1u);
}

// The running core (the test host) with that keyring and one item per account. While the
// unlock prompt stays open the website items are checked and published every cycle and the
// accounts' items say the keychain has not answered, with one prompt in all, however many
// accounts. After Cancel, however late, every account's item says the keyring is locked, the
// keyring asks at most once a cycle, and another program's lookup is still answered. The
// password typed into a later cycle's prompt brings every account's item right in that cycle.
TEST_F(LockedKeyring, APromptLeftOpenHoldsUpOnlyTheAccountsItemsAndOnePasswordUnlocksThemAll) {
  ReplayServer site;
  site.on("GET", "/up", Reply{200, {}, ""});
  const std::string runs_path = "/github/repos/o/r/actions/runs";
  site.on("GET", runs_path, Reply{200, {}, read_fixture("github/workflow_runs.json")});
  for (const std::size_t accounts : {1u, 2u, 3u, 5u}) {
    SCOPED_TRACE(std::to_string(accounts) + " accounts");
    ASSERT_NO_FATAL_FAILURE(lock_login_keyring());
    const std::vector<std::string> ids(account_ids.begin(), account_ids.begin() + static_cast<long>(accounts));
    prompter.hold();
    const std::size_t asked_before = prompter.shown().size();
    char pattern[] = "/tmp/quorvel-locked-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    ASSERT_TRUE(write_config(dir, websites_and_accounts(site.base_url() + "/up", ids)).ok());
    Host host(dir, {"--secrets", "secret-service", "--api-base", site.base_url()});
    ASSERT_EQ(host.first_line().rfind("listening on http://127.0.0.1:", 0), 0u) << host.first_line();
    EventStream events(host.port());
    const auto next_cycle = [&] { return account_details(events.next_statuses(), ids.size()); };

    EXPECT_EQ(next_cycle(), each_saying(ids, waiting_text));
    EXPECT_EQ(request("GET", host.base() + "/tray").status, 200);
    EXPECT_EQ(prompter.shown().size(), asked_before + 1);

    // Cancelled after the checks stopped waiting: the next cycle's prompt, left open too,
    // holds up checks that now say the keyring is locked.
    prompter.cancel_held();
    prompter.hold();
    EXPECT_EQ(next_cycle(), each_saying(ids, locked_text));
    EXPECT_EQ(prompter.shown().size(), asked_before + 2);

    prompter.cancel_held();
    auto details = next_cycle();
    for (int cycle = 0; cycle < 20 && details != each_saying(ids, locked_text); ++cycle) details = next_cycle();
    EXPECT_EQ(details, each_saying(ids, locked_text));
    const std::size_t asked = prompter.shown().size();
    for (int cycle = 0; cycle < 3; ++cycle) EXPECT_EQ(next_cycle(), each_saying(ids, locked_text)) << cycle;
    EXPECT_LE(prompter.shown().size(), asked + 4);
    EXPECT_TRUE(another_program_is_answered());

    prompter.hold();
    const std::size_t asked_before_password = prompter.shown().size();
    ASSERT_TRUE(eventually([&] { return prompter.shown().size() > asked_before_password; }));
    prompter.type_into_held("pw");
    // The cycles that ended before the prompt came are still to be read.
    details = next_cycle();
    for (int cycle = 0; cycle < 5 && details == each_saying(ids, locked_text); ++cycle) details = next_cycle();
    EXPECT_EQ(details, each_saying(ids, passing_text));
    EXPECT_EQ(prompter.shown().size(), asked_before_password + 1);
    std::set<std::string> sent;
    for (const auto& asked_for : site.requests_to(runs_path))
      sent.insert(asked_for.header("Authorization").value_or(""));
    std::set<std::string> stored;
    for (const auto& id : ids) stored.insert("Bearer token of " + id);
    EXPECT_EQ(sent, stored);
    std::filesystem::remove_all(dir);
  }
}

// The keyring daemon ends while a write waits on its unlock prompt: the write fails instead of
// waiting for an answer that will never come, and the next one reaches the daemon started
// since. The write runs on a thread of its own, so a store that never answers fails the test
// at the hang bound instead of hanging it.
TEST_F(LockedKeyring, ACallWaitingOnAPromptEndsWhenTheKeyringLeavesTheBus) {
  ASSERT_NO_FATAL_FAILURE(lock_login_keyring());
  const auto shared_store = std::make_shared<LibsecretCredentialStore>();
  const std::size_t asked_before = prompter.shown().size();
  prompter.hold();
  auto answer = std::make_shared<std::promise<Status>>();
  auto written = answer->get_future();
  std::thread([answer, shared_store] { answer->set_value(shared_store->write("gitlab-1", "while it ends")); }).detach();
  ASSERT_TRUE(eventually([&] { return prompter.shown().size() == asked_before + 1; }));
  ASSERT_NO_FATAL_FAILURE(kill_keyring_daemon());
  prompter.cancel_held();
  ASSERT_EQ(written.wait_for(hang_bound), std::future_status::ready) << "the write still waits on a gone keyring";
  EXPECT_THAT(written.get(), FailsWith(keyring_fault_text(KeyringFault::service_gone, "")));

  ASSERT_NO_FATAL_FAILURE(start_keyring_daemon());
  EXPECT_THAT(shared_store->write("gitlab-1", "token"), Succeeds());
  EXPECT_EQ(secret_tool("lookup target gitlab-1.quorvel"), "token");
  EXPECT_EQ(prompter.shown().size(), asked_before + 1);
  ASSERT_NO_FATAL_FAILURE(lock_login_keyring());
}

// After a cancelled prompt the token store's reads only look: ten screens opening bring no
// prompt; an account without an item, read first in the next cycle, leaves the others'
// checks saying the keyring is locked; and once another program has unlocked the keyring,
// the next question reads the token at once, without a prompt of its own.
TEST_F(LockedKeyring, AfterACancelReadsLookAndSeeAKeyringUnlockedElsewhere) {
  ASSERT_NO_FATAL_FAILURE(lock_login_keyring());
  const std::string locked = keyring_fault_text(KeyringFault::locked, "");
  // The checks' own limit: the held prompt's checks say what they say once it has passed.
  TokenStore tokens(std::make_shared<LibsecretCredentialStore>());
  const std::set<std::string> cycle = {"0-no-item", "gitlab-1"};
  const std::size_t asked_before = prompter.shown().size();
  tokens.start_reads(cycle);
  EXPECT_THAT(run_awaitable(tokens.read_secret("gitlab-1")), FailsWith(locked));
  for (int screen = 0; screen < 10; ++screen) {
    EXPECT_THAT(run_awaitable(tokens.read_secret("gitlab-1")), FailsWith(locked)) << screen;
    EXPECT_THAT(run_awaitable(tokens.read_secret("0-no-item")), Holds(std::nullopt)) << screen;
  }
  EXPECT_EQ(prompter.shown().size(), asked_before + 1);

  prompter.hold();
  tokens.start_reads(cycle);
  ASSERT_TRUE(eventually([&] { return prompter.shown().size() == asked_before + 2; }));
  EXPECT_THAT(run_awaitable(tokens.checked_token("0-no-item")), testing::Optional(Holds(std::nullopt)));
  EXPECT_THAT(run_awaitable(tokens.checked_token("gitlab-1")), testing::Optional(FailsWith(locked)));
  prompter.cancel_held();
  EXPECT_THAT(run_awaitable(tokens.read_secret("gitlab-1")), FailsWith(locked));
  // That answer comes from the lock state, the checks' limit having passed, while the read
  // the prompt held may still be ending; a question asked before it ends would join it.
  ASSERT_TRUE(eventually([&] { return tokens.read_failures({"gitlab-1"}) == std::set<std::string>{locked}; }));

  prompter.hold();
  std::thread another_program([] { secret_tool("lookup target gitlab-1.quorvel"); });
  ASSERT_TRUE(eventually([&] { return prompter.shown().size() == asked_before + 3; }));
  prompter.type_into_held("pw");
  another_program.join();
  EXPECT_THAT(run_awaitable(tokens.read_secret("gitlab-1")), Holds("token"));
  EXPECT_EQ(prompter.shown().size(), asked_before + 3);
}

// Removals asked for while the login keyring's unlock prompt was open waited behind it;
// after Cancel they delete what needs no unlock, without a prompt of their own: an account
// without an item succeeds, one whose item is in the session collection (always open) too
// and its item is gone, and one whose item is in the locked login collection gets the
// cancel's answer and keeps its item.
TEST_F(LockedKeyring, ARemovalBehindACancelledPromptDeletesWhatNeedsNoUnlock) {
  ASSERT_NO_FATAL_FAILURE(store_in_session_collection("session-1.quorvel", "session token"));
  ASSERT_NO_FATAL_FAILURE(lock_login_keyring());
  const std::string locked = keyring_fault_text(KeyringFault::locked, "");
  TokenStore tokens(std::make_shared<LibsecretCredentialStore>());
  const std::size_t asked_before = prompter.shown().size();
  prompter.hold();
  tokens.start_reads({"gitlab-1"});
  ASSERT_TRUE(eventually([&] { return prompter.shown().size() == asked_before + 1; }));
  const auto asked = TokenStore::Clock::now();
  auto without_item = std::async(std::launch::async, [&] { return tokens.delete_secret("no-item-1", asked); });
  auto in_session = std::async(std::launch::async, [&] { return tokens.delete_secret("session-1", asked); });
  auto in_login = std::async(std::launch::async, [&] { return tokens.delete_secret("gitlab-1", asked); });
  prompter.cancel_held();
  EXPECT_TRUE(without_item.get().ok());
  const Status session_removed = in_session.get();
  EXPECT_TRUE(session_removed.ok()) << session_removed.error();
  EXPECT_THAT(in_login.get(), FailsWith(locked));
  EXPECT_EQ(unlocked_matches("session-1.quorvel") + locked_matches("session-1.quorvel"), 0u);
  EXPECT_EQ(locked_matches("gitlab-1.quorvel"), 1u);
  EXPECT_EQ(prompter.shown().size(), asked_before + 1);
}

// One account's item in gnome-keyring's session collection, always open, between two in the
// locked login collection: its token, read after the first account's prompt was cancelled,
// says nothing of the login keyring, so each cycle brings one prompt, not one per account.
TEST_F(LockedKeyring, ATokenFromAnotherOpenKeyringLeavesOnePromptACycle) {
  ASSERT_NO_FATAL_FAILURE(store_in_session_collection("acc-1-session.quorvel", "session token"));
  ASSERT_NO_FATAL_FAILURE(lock_login_keyring());
  const std::string locked = keyring_fault_text(KeyringFault::locked, "");
  TokenStore tokens(std::make_shared<LibsecretCredentialStore>());
  const std::set<std::string> cycle = {"acc-1", "acc-1-session", "acc-2"};
  for (int round = 0; round < 2; ++round) {
    const std::size_t asked_before = prompter.shown().size();
    tokens.start_reads(cycle);
    EXPECT_THAT(run_awaitable(tokens.checked_token("acc-1")), testing::Optional(FailsWith(locked))) << round;
    EXPECT_THAT(run_awaitable(tokens.checked_token("acc-1-session")), testing::Optional(Holds("session token")))
        << round;
    EXPECT_THAT(run_awaitable(tokens.checked_token("acc-2")), testing::Optional(FailsWith(locked))) << round;
    EXPECT_EQ(prompter.shown().size(), asked_before + 1) << round;
  }
}

}  // namespace
