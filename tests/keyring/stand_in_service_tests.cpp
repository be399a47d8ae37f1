// Runs inside run_with_keyring.sh --bus-only: a private session bus on which each case starts
// a stand-in Secret Service of its own, one that answers as the Secret Service API allows and
// other keyrings than gnome-keyring do: prompts to confirm a deletion, a new item, a first
// keyring or another program's access, locked items it does not list, sessions it forgets,
// prompts that end with a result of another type, calls it never answers.
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host_process.hpp"
#include "run_awaitable.hpp"
#include "secrets/token_store.hpp"
#include "stand_in_calls.hpp"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Strings = std::vector<std::string>;

const std::string locked = keyring_fault_text(KeyringFault::locked, "");
const std::string dismissed = keyring_fault_text(KeyringFault::prompt_dismissed, "");
const std::string declined_deletion = keyring_fault_text(KeyringFault::deletion_declined, "");
const std::string declined_write = keyring_fault_text(KeyringFault::write_declined, "");
const std::string refused_access = keyring_fault_text(KeyringFault::access_refused, "");
const std::string unreadable = keyring_fault_text(KeyringFault::unreadable_secret, "");
const std::string gone = keyring_fault_text(KeyringFault::service_gone, "");
const std::string unasked_access = keyring_fault_text(KeyringFault::access_unasked, "");
const std::string nothing_open = keyring_fault_text(KeyringFault::nothing_open, "");
const std::string unchecked_write = keyring_fault_text(KeyringFault::unchecked_write, "");
const std::string default_path = "/org/freedesktop/secrets/collection/open";
const std::string other_path = "/org/freedesktop/secrets/collection/shut";

// A stand-in started with `options`, the steps run in order on one store, then what the
// keyring holds for `target` and the dialogs it showed.
struct Case {
  std::string name;
  std::vector<std::string> options;
  std::vector<Step> steps;
  std::string target;
  testing::Matcher<const Strings&> left = testing::_;
  testing::Matcher<const Strings&> prompts = testing::_;
  // The calls the stand-in served.
  testing::Matcher<const Strings&> calls = testing::_;
};

// `options` with the user's answer to the password dialogs.
std::vector<std::string> answering(std::vector<std::string> options, const std::string& answer) {
  options.push_back("--unlock=" + answer);
  return options;
}

// The Unlock calls served, each with the objects it names.
testing::Matcher<const Strings&> unlock_calls(testing::Matcher<const Strings&> expected) {
  const auto unlocking = [](const Strings& calls) {
    Strings unlocks;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(unlocks),
                 [](const std::string& call) { return call.rfind("Unlock ", 0) == 0; });
    return unlocks;
  };
  return testing::ResultOf("the Unlock calls", unlocking, expected);
}

// The Unlock calls served: one for each of `objects`, so every dialog belongs to the prompt the
// store waits on.
testing::Matcher<const Strings&> unlocks(const Strings& objects) {
  Strings expected;
  for (const auto& object : objects) expected.push_back("Unlock /org/freedesktop/secrets " + object);
  return unlock_calls(testing::ElementsAreArray(expected));
}

class StandInKeyring : public testing::Test {
 protected:
  void TearDown() override { end_service(); }

  // Ends the running stand-in, if any, and starts one with `options`.
  void start(const std::vector<std::string>& options) {
    end_service();
    service_ = std::make_shared<ChildProcess>(QUORVEL_STAND_IN_SECRET_SERVICE, options);
    ASSERT_THAT(next_line(), testing::Optional(std::string("ready")));
  }

  // Ends the stand-in at once, as in a crash: a call still waiting on it is released.
  void end_service() {
    if (service_) service_->send_signal(SIGKILL);
    service_.reset();
  }

  // The stand-in's next line; none when it writes none within the hang bound. The reading
  // thread shares the stand-in, which ending it releases.
  std::optional<std::string> next_line() {
    return answer_of([service = service_] { return service->next_line(); });
  }

  void run(const Case& c) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(start(c.options));
    auto store = std::make_shared<LibsecretCredentialStore>();
    for (const auto& step : c.steps) {
      if (!step.run(store, [] {})) break;
    }
    EXPECT_THAT(secrets_of(c.target), c.left);
    EXPECT_THAT(prompts_shown(), c.prompts);
    EXPECT_THAT(calls_served(), c.calls);
    end_service();
  }

  std::shared_ptr<ChildProcess> service_;
};

// Declined, the deletion fails and the item stays; confirmed, it is gone. Both with and
// without the right to unlock, which this open keyring never needs.
TEST_F(StandInKeyring, ADeletionTheUserDeclinesFailsAndKeepsTheItem) {
  const struct {
    const char* answer;
    bool may_unlock;
  } cases[] = {{"decline", true}, {"decline", false}, {"confirm", true}, {"confirm", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.answer) + (c.may_unlock ? ", may unlock" : ", unlocks nothing"));
    ASSERT_NO_FATAL_FAILURE(start({std::string("--delete-prompt=") + c.answer}));
    LibsecretCredentialStore store;
    ASSERT_THAT(store.write("gh-1", "token"), Succeeds());
    const Status removed = c.may_unlock ? store.remove("gh-1") : store.remove_unlocked("gh-1");
    if (std::string(c.answer) == "decline") {
      EXPECT_THAT(removed, FailsWith(declined_deletion));
      EXPECT_THAT(store.look("gh-1"), Holds("token"));
    } else {
      EXPECT_THAT(removed, Succeeds());
      EXPECT_THAT(store.look("gh-1"), Holds(std::nullopt));
    }
  }
}

// A removal asked for while another account's unlock prompt was open, then cancelled,
// deletes without unlocking anything; the keyring's confirmation prompt still has its say.
TEST_F(StandInKeyring, ADeletionBehindACancelledUnlockPromptIsConfirmedOrDeclined) {
  for (const std::string answer : {"decline", "confirm"}) {
    SCOPED_TRACE(answer);
    ASSERT_NO_FATAL_FAILURE(start({"--delete-prompt=" + answer, "--locked-item=locked-1.quorvel"}));
    const auto store = std::make_shared<LibsecretCredentialStore>();
    ASSERT_THAT(store->write("gh-1", "token"), Succeeds());
    TokenStore tokens(store);
    tokens.start_reads({"locked-1"});
    ASSERT_EQ(service_->next_line(), "prompt");
    const auto asked = TokenStore::Clock::now();
    auto removed = std::async(std::launch::async, [&] { return tokens.delete_secret("gh-1", asked); });
    service_->send_signal(SIGUSR1);
    if (answer == "decline") {
      EXPECT_THAT(removed.get(), FailsWith(declined_deletion));
      EXPECT_THAT(store->look("gh-1"), Holds("token"));
    } else {
      EXPECT_THAT(removed.get(), Succeeds());
      EXPECT_THAT(store->look("gh-1"), Holds(std::nullopt));
    }
    EXPECT_EQ(tokens.read_failures({"locked-1"}), std::set<std::string>{locked});
  }
}

// A dismissed prompt for a new item stores nothing, though libsecret answers it as done:
// the commands say so, the account has no token and is not added. A confirmed one stores.
TEST_F(StandInKeyring, AWriteTheUserDismissesFailsAndStoresNothing) {
  const std::string account = R"({"account":{"id":"gh-1","name":"Work","kind":"github"},"token":"first"})";
  const std::string not_stored = keyring_fault_text(KeyringFault::write_declined, "");
  const struct {
    const char* answer;
    long status;
    std::string reply, has_token, accounts_begin;
  } cases[] = {
      {"dismiss", 400, not_stored, "false", "[]"},
      {"confirm", 200, "null", "true", R"([{"id":"gh-1")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    ASSERT_NO_FATAL_FAILURE(start({std::string("--create-prompt=") + c.answer}));
    char pattern[] = "/tmp/quorvel-stand-in-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    {
      Host host(dir, {"--secrets", "secret-service"});
      ASSERT_EQ(host.first_line().rfind("listening on http://127.0.0.1:", 0), 0u) << host.first_line();
      const auto invoke = [&](const std::string& command, const std::string& args) {
        return request("POST", host.base() + "/invoke/" + command, args);
      };
      const Answer set = invoke("set_token", R"({"account":"gh-0","token":"t"})");
      EXPECT_EQ(set.status, c.status);
      EXPECT_EQ(set.body, c.reply);
      EXPECT_EQ(invoke("has_token", R"({"account":"gh-0"})").body, c.has_token);
      const Answer added = invoke("add_account", account);
      EXPECT_EQ(added.status, c.status);
      EXPECT_EQ(added.body, c.reply);
      EXPECT_EQ(invoke("has_token", R"({"account":"gh-1"})").body, c.has_token);
      const Answer config = invoke("get_config", "{}");
      EXPECT_NE(config.body.find(R"("account":)" + c.accounts_begin), std::string::npos) << config.body;
    }
    std::filesystem::remove_all(dir);
  }
}

// KeePassXC: a locked database lists none of its entries, so a search cannot tell an account
// whose item is in there from one without an item. A read or a removal asks once to unlock,
// without the dialog KeePassXC shows before a search; looking and removing what is unlocked
// ask nothing and answer that the keyring is locked. With and without that search dialog.
TEST_F(StandInKeyring, AKeyringThatHidesItsLockedItemsIsUnlockedOnlyByReadsAndRemovals) {
  const Strings kept = {"locked"};
  const struct {
    Step cancelled, unlocked;
    Strings prompts, left_cancelled, left_unlocked;
  } rows[] = {
      {reads("locked-1", FailsWith(locked)), reads("locked-1", Holds("locked")), {"unlock"}, kept, kept},
      {reads("none-1", FailsWith(locked)), reads("none-1", Holds(std::nullopt)), {"unlock"}, kept, kept},
      {looks("locked-1", FailsWith(locked)), looks("locked-1", FailsWith(locked)), {}, kept, kept},
      {removes("locked-1", FailsWith(dismissed)), removes("locked-1", Succeeds()), {"unlock"}, kept, {}},
      {removes_unlocked("locked-1", FailsWith(locked)),
       removes_unlocked("locked-1", FailsWith(locked)),
       {},
       kept,
       kept},
  };
  for (const bool search_prompt : {false, true}) {
    for (const std::string answer : {"cancel", "password"}) {
      for (const auto& row : rows) {
        const Step& step = answer == "cancel" ? row.cancelled : row.unlocked;
        std::vector<std::string> options = {"--hide-when-locked", "--locked-item=locked-1.quorvel",
                                            "--unlock=" + answer};
        if (search_prompt) options.emplace_back("--search-prompt");
        run({step.what + ", " + answer + (search_prompt ? ", search prompt" : ""),
             options,
             {step},
             "locked-1.quorvel",
             testing::ElementsAreArray(answer == "cancel" ? row.left_cancelled : row.left_unlocked),
             testing::ElementsAreArray(row.prompts)});
      }
    }
  }
}

// The token store over that keyring: the cycle's reads bring one unlock dialog, cancelled;
// every check and every later read answers that the keyring is locked, asking no more. So with
// KeePassXC open without any database, whose dialog for the search the user cancels: every
// account is answered that no keyring is open.
TEST_F(StandInKeyring, ACancelledUnlockOfAHidingKeyringLeavesEveryAccountLocked) {
  const std::vector<std::string> hiding = {"--hide-when-locked", "--locked-item=locked-1.quorvel", "--unlock=cancel"};
  std::vector<std::string> searching = hiding;
  searching.emplace_back("--search-prompt");
  const struct {
    std::string name;
    std::vector<std::string> options;
    std::string answer, dialog;
  } cases[] = {
      {"no search prompt", hiding, locked, "unlock"},
      {"search prompt", searching, locked, "unlock"},
      {"nothing open",
       {"--no-default", "--hide-when-locked", "--search-prompt", "--unlock=cancel"},
       nothing_open,
       "search"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(start(c.options));
    {
      const auto tokens = std::make_shared<TokenStore>(std::make_shared<LibsecretCredentialStore>());
      tokens->start_reads({"locked-1", "none-1"});
      for (const std::string id : {"locked-1", "none-1"}) {
        EXPECT_THAT(answer_of([tokens, id] { return run_awaitable(tokens->checked_token(id)); }),
                    testing::Optional(testing::Optional(FailsWith(c.answer))))
            << id;
      }
      for (int screen = 0; screen < 3; ++screen) {
        EXPECT_THAT(answer_of([tokens] { return run_awaitable(tokens->read_secret("locked-1")); }),
                    testing::Optional(FailsWith(c.answer)))
            << screen;
      }
      EXPECT_THAT(prompts_shown(), ElementsAre(c.dialog));
      // Before the token store goes: its line's call, if one still waits, ends with the stand-in.
      end_service();
    }
  }
}

// The account's token in the default collection, beside a second one that cannot say it does
// not hold it: locked and empty (an old keyring of gnome-keyring's, a closed wallet of
// KWallet's), or locked and hiding its items (a locked KeePassXC database). A token found
// unlocked is read, replaced and removed with no dialog and no call on any collection. With
// the default collection locked too, its item is listed locked, and the one dialog unlocks it.
TEST_F(StandInKeyring, ACollectionThatCannotHoldTheTokenIsNeitherAskedNorWaitedOn) {
  const std::string token = "--other-item=t-1.quorvel=tok";
  const std::vector<std::vector<std::string>> beside = {
      {token, "--shut"},
      {token, "--locked-item=else.quorvel", "--hide-when-locked", "--search-prompt"},
  };
  const auto no_collection_call = testing::Each(testing::Not(testing::HasSubstr("/collection/")));
  std::vector<Case> cases;
  for (const auto& options : beside) {
    const std::string second = options[1];
    cases.push_back({"read, " + second,
                     options,
                     {reads("t-1", Holds("tok"))},
                     "t-1.quorvel",
                     ElementsAre("tok"),
                     IsEmpty(),
                     testing::AllOf(no_collection_call, testing::Contains("GetSecrets /org/freedesktop/secrets"))});
    cases.push_back(
        {"look, " + second, options, {looks("t-1", Holds("tok"))}, "t-1.quorvel", ElementsAre("tok"), IsEmpty()});
    cases.push_back({"write, " + second,
                     options,
                     {writes("t-1", "new", Succeeds())},
                     "t-1.quorvel",
                     ElementsAre("new"),
                     IsEmpty(),
                     unlocks({})});
    cases.push_back(
        {"remove, " + second, options, {removes("t-1", Succeeds())}, "t-1.quorvel", IsEmpty(), IsEmpty(), unlocks({})});
  }
  const std::vector<std::string> both_locked = {token, "--shut", "--default-locked"};
  const auto with = [&](const std::string& answer) { return answering(both_locked, answer); };
  const auto one_dialog = ElementsAre("unlock");
  cases.push_back({"read, both locked",
                   with("password"),
                   {reads("t-1", Holds("tok"))},
                   "t-1.quorvel",
                   ElementsAre("tok"),
                   one_dialog,
                   unlocks({default_path})});
  cases.push_back({"read, both locked, cancelled",
                   with("cancel"),
                   {reads("t-1", FailsWith(locked))},
                   "t-1.quorvel",
                   ElementsAre("tok"),
                   one_dialog,
                   unlocks({default_path})});
  cases.push_back({"write, both locked",
                   with("password"),
                   {writes("t-1", "new", Succeeds())},
                   "t-1.quorvel",
                   ElementsAre("new"),
                   one_dialog,
                   unlocks({default_path})});
  cases.push_back({"remove, both locked",
                   with("password"),
                   {removes("t-1", Succeeds())},
                   "t-1.quorvel",
                   IsEmpty(),
                   one_dialog,
                   unlocks({default_path})});
  cases.push_back({"look, both locked",
                   with("password"),
                   {looks("t-1", FailsWith(locked))},
                   "t-1.quorvel",
                   ElementsAre("tok"),
                   IsEmpty(),
                   unlocks({})});
  for (const auto& c : cases) run(c);
}

// Two collections that hide their items while locked, as two locked KeePassXC databases, the
// token in the one that is not the default. KeePassXC asks to unlock a database before a
// search while none is unlocked (the "search" dialog, which unlocks the default one); every
// other dialog unlocks one collection, and every answer ends the call or leads to the next
// dialog. A cancel ends the call, with no dialog after it.
TEST_F(StandInKeyring, CollectionsThatHideTheirItemsAreAskedForOneAtATime) {
  const std::vector<std::string> two_databases = {"--default-locked", "--hide-when-locked",
                                                  "--locked-item=t-1.quorvel"};
  const auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), two_databases.begin(), two_databases.end());
    return more;
  };
  const auto kept = ElementsAre("locked");
  const std::vector<Case> cases = {
      {"read, both answered",
       with({"--search-prompt", "--unlock=password,password"}),
       {reads("t-1", Holds("locked"))},
       "t-1.quorvel",
       kept,
       ElementsAre("search", "unlock"),
       unlocks({other_path})},
      {"read, the search's dialog cancelled",
       with({"--search-prompt", "--unlock=cancel"}),
       {reads("t-1", FailsWith(locked)), looks("t-1", FailsWith(locked))},
       "t-1.quorvel",
       kept,
       ElementsAre("search"),
       unlocks({})},
      {"read, the second dialog cancelled",
       with({"--search-prompt", "--unlock=password,cancel"}),
       {reads("t-1", FailsWith(locked))},
       "t-1.quorvel",
       kept,
       ElementsAre("search", "unlock"),
       unlocks({other_path})},
      {"read, no dialog before a search",
       with({"--unlock=password"}),
       {reads("t-1", FailsWith(locked))},
       "t-1.quorvel",
       kept,
       IsEmpty(),
       unlocks({})},
      {"remove, both answered",
       with({"--search-prompt", "--unlock=password,password"}),
       {removes("t-1", Succeeds())},
       "t-1.quorvel",
       IsEmpty(),
       ElementsAre("unlock", "unlock"),
       unlocks({default_path, other_path})},
      {"remove, the first cancelled",
       with({"--search-prompt", "--unlock=cancel"}),
       {removes("t-1", FailsWith(dismissed))},
       "t-1.quorvel",
       kept,
       ElementsAre("unlock"),
       unlocks({default_path})},
      {"write, into the default",
       with({"--search-prompt", "--unlock=password"}),
       {writes("w-1", "new", Succeeds())},
       "w-1.quorvel",
       ElementsAre("new"),
       ElementsAre("unlock"),
       unlocks({default_path})},
      {"write, cancelled",
       with({"--search-prompt", "--unlock=cancel"}),
       {writes("w-1", "new", FailsWith(dismissed))},
       "w-1.quorvel",
       IsEmpty(),
       ElementsAre("unlock"),
       unlocks({default_path})},
  };
  for (const auto& c : cases) run(c);
}

// A refusal the keyring sends reads as its own message, without D-Bus's error name before it.
TEST_F(StandInKeyring, TheKeyringsRefusalReadsInItsOwnWords) {
  const std::string unreachable = "Couldn't access platform secure storage: the stand-in refused";
  const std::string failure = "Platform secure storage failure: the stand-in refused";
  const struct {
    std::string member, name, text;
  } rows[] = {
      {"SearchItems", "org.freedesktop.DBus.Error.Failed", unreachable},
      {"SearchItems", "org.freedesktop.DBus.Error.AccessDenied", unreachable},
      {"SearchItems", "org.freedesktop.DBus.Error.UnknownMethod", failure},
      {"SearchItems", "org.freedesktop.Secret.Error.NoSuchObject", failure},
      {"GetSecrets", "org.freedesktop.DBus.Error.Failed", unreachable},
      {"OpenSession", "org.freedesktop.DBus.Error.Failed", unreachable},
  };
  for (const auto& row : rows) {
    run({row.member + " " + row.name,
         {"--other-item=r-1.quorvel=tok", "--refuse=" + row.member + "=" + row.name},
         {reads("r-1", FailsWith(row.text))},
         "r-1.quorvel"});
  }
}

// KWallet closes a wallet on its idle timer, for the screen saver or from its tray; closed
// between the search and the read of the secret, it hands that secret over empty. The token
// is then read as locked: a read unlocks the wallet and reads it, a look says it is locked.
// A token stored empty is read as it is.
TEST_F(StandInKeyring, AWalletClosedDuringAReadIsNotAnEmptyToken) {
  const std::vector<std::string> closing = {"--other-item=k-1.quorvel=tok", "--close-on-read"};
  const auto with = [&](const std::string& answer) { return answering(closing, answer); };
  const std::vector<Case> cases = {
      {"read",
       with("password"),
       {reads("k-1", Holds("tok"))},
       "k-1.quorvel",
       ElementsAre("tok"),
       ElementsAre("unlock")},
      {"read, cancelled",
       with("cancel"),
       {reads("k-1", FailsWith(locked))},
       "k-1.quorvel",
       ElementsAre("tok"),
       ElementsAre("unlock")},
      {"look", with("password"), {looks("k-1", FailsWith(locked))}, "k-1.quorvel", ElementsAre("tok"), IsEmpty()},
      {"stored empty",
       {"--other-item=e-1.quorvel="},
       {reads("e-1", Holds(""))},
       "e-1.quorvel",
       ElementsAre(""),
       IsEmpty()},
  };
  for (const auto& c : cases) run(c);
}

// A keyring that answers a deletion as done without a prompt, and keeps the item.
TEST_F(StandInKeyring, ADeletionAnsweredAsDoneIsDoneOnlyOnceTheItemIsGone) {
  const std::string kept = keyring_fault_text(KeyringFault::deletion_ignored, "");
  const std::vector<std::string> options = {"--other-item=d-1.quorvel=tok", "--delete-keeps"};
  for (const auto& step : {removes("d-1", FailsWith(kept)), removes_unlocked("d-1", FailsWith(kept))}) {
    run({step.what, options, {step}, "d-1.quorvel", ElementsAre("tok"), IsEmpty()});
  }
}

// The account's older item, "locked", in a collection that hides its items while locked (a
// locked KeePassXC database), whose password dialogs are answered; `more` options after.
std::vector<std::string> beside_older_item(std::vector<std::string> more) {
  const std::vector<std::string> older_item = {"--hide-when-locked", "--locked-item=t-1.quorvel", "--unlock=password"};
  more.insert(more.begin(), older_item.begin(), older_item.end());
  return more;
}

// A new token written into the default collection while the older item's collection is
// locked, that collection opened by the user, and a new process's read of the account.
std::vector<Step> rewritten(testing::Matcher<const Read&> read) {
  return {writes("t-1", "new", Succeeds()), opens_by_hand(other_path), new_store(), reads("t-1", read)};
}

// A write goes only into what it may unlock, so the account's older item in a collection that
// was locked and hid its items then (another KeePassXC database) shows beside the new one once
// the user unlocks that collection: the read gives the one written last, whichever collection
// is the default. Where the keyring gives every item the same time, or none, the first
// listed (the older one, by its label), as a keyring that keeps no time allows no better; where
// the items agree, or there is one, no time is asked for.
TEST_F(StandInKeyring, TheTokenLastWrittenIsTheOneRead) {
  const auto no_time_asked =
      testing::Each(testing::Not(testing::StartsWith("Get /org/freedesktop/secrets/collection/open/")));
  const std::vector<Case> cases = {
      {"the default locked too", beside_older_item({"--default-locked"}), rewritten(Holds("new")), "t-1.quorvel",
       ElementsAre("locked", "new"), ElementsAre("unlock")},
      {"the default open", beside_older_item({}), rewritten(Holds("new")), "t-1.quorvel", ElementsAre("locked", "new"),
       IsEmpty()},
      {"the same time", beside_older_item({"--modified=same"}), rewritten(Holds("locked")), "t-1.quorvel",
       ElementsAre("locked", "new")},
      {"no time", beside_older_item({"--modified=none"}), rewritten(Holds("locked")), "t-1.quorvel",
       ElementsAre("locked", "new")},
      {"two items that agree",
       {"--other-item=t-1.quorvel=tok", "--other-item=t-1.quorvel=tok"},
       {reads("t-1", Holds("tok"))},
       "t-1.quorvel",
       ElementsAre("tok", "tok"),
       IsEmpty(),
       no_time_asked},
  };
  for (const auto& c : cases) run(c);
}

// KWallet now and then hands a secret over in a form that does not decode, and GetSecrets then
// leaves it out: a read of several items that lacks one reads them again through a new session,
// and says the secret could not be read where that one lacks it too, rather than give the
// older token that was left.
TEST_F(StandInKeyring, AReadComparesEveryItemItAskedAbout) {
  const std::vector<Case> cases = {
      {"the first answer short", beside_older_item({"--leave-out=first"}), rewritten(Holds("new")), "t-1.quorvel",
       ElementsAre("locked", "new")},
      {"every answer short", beside_older_item({"--leave-out=every"}), rewritten(FailsWith(unreadable)), "t-1.quorvel",
       ElementsAre("locked", "new")},
  };
  for (const auto& c : cases) run(c);
}

// KeePassXC asks a new process for access to the account's entries in each open database; one
// Unlock naming them all brings one dialog that lists them all. Allowed, a read gives the one
// written last and a write reaches both; denied, nothing is read or written, and the access
// reads as refused.
TEST_F(StandInKeyring, AccessToItemsInSeveralOpenCollectionsIsAskedInOneDialog) {
  const auto after_access_forgotten = [](const Step& step) {
    return std::vector<Step>{writes("t-1", "new", Succeeds()), opens_by_hand(other_path), forgets_access(), new_store(),
                             step};
  };
  const auto one_unlock_naming_both = unlock_calls(
      ElementsAre(testing::AllOf(testing::HasSubstr(default_path + "/"), testing::HasSubstr(other_path + "/"))));
  const std::vector<Case> cases = {
      {"read, allowed", beside_older_item({"--access=allow"}), after_access_forgotten(reads("t-1", Holds("new"))),
       "t-1.quorvel", ElementsAre("locked", "new"), ElementsAre("access"), one_unlock_naming_both},
      {"read, denied", beside_older_item({"--access=deny"}),
       after_access_forgotten(reads("t-1", FailsWith(refused_access))), "t-1.quorvel", ElementsAre("locked", "new"),
       ElementsAre("access"), one_unlock_naming_both},
      {"write, allowed", beside_older_item({"--access=allow"}),
       after_access_forgotten(writes("t-1", "newer", Succeeds())), "t-1.quorvel", ElementsAre("newer", "newer"),
       ElementsAre("access"), one_unlock_naming_both},
      {"write, denied", beside_older_item({"--access=deny"}),
       after_access_forgotten(writes("t-1", "newer", FailsWith(refused_access))), "t-1.quorvel",
       ElementsAre("locked", "new"), ElementsAre("access"), one_unlock_naming_both},
  };
  for (const auto& c : cases) run(c);
}

// KWallet closes a wallet on its idle timer, for the screen saver or from its tray, maybe right
// before or after a write into it, and a KeePassXC database may lock then: the check finds the
// item locked, its secret empty from a wallet that reads locked, or, where the collection hides
// its items once locked, nothing. A SetSecret into a wallet closed just before it is answered
// with no error and writes nothing. So the store unlocks that collection once more and reads the
// item back, writing again where it holds something else: the write is done where the keyring
// holds the token after, and a later read gives it. Where the user cancels that unlock, the
// write fails, saying the keyring locked before the store could check it.
TEST_F(StandInKeyring, AWriteIsDoneOnlyWhereTheKeyringHoldsTheToken) {
  const auto then_read = [](std::vector<Step> steps) {
    steps.push_back(reads("k-1", Holds("new")));
    return steps;
  };
  const std::string old_item = "--other-item=k-1.quorvel=old";
  const std::vector<Case> cases = {
      {"a new item, closed after",
       {"--lock-after-write", "--unlock=password"},
       then_read({writes("k-1", "new", Succeeds())}),
       "k-1.quorvel",
       ElementsAre("new"),
       ElementsAre("unlock")},
      {"an item set, closed after",
       {"--lock-after-write", old_item, "--unlock=password"},
       then_read({writes("k-1", "new", Succeeds())}),
       "k-1.quorvel",
       ElementsAre("new"),
       ElementsAre("unlock")},
      {"an item set, closed before",
       {"--close-before-set", old_item, "--unlock=password"},
       then_read({writes("k-1", "new", Succeeds())}),
       "k-1.quorvel",
       ElementsAre("new"),
       ElementsAre("unlock")},
      {"closed as the check reads",
       {"--close-on-read", "--unlock=password"},
       {writes("k-1", "new", Succeeds())},
       "k-1.quorvel",
       ElementsAre("new"),
       ElementsAre("unlock")},
      {"closed and hiding its items",
       {"--lock-after-write", "--hide-when-locked", "--unlock=password"},
       then_read({writes("k-1", "new", Succeeds())}),
       "k-1.quorvel",
       ElementsAre("new"),
       ElementsAre("unlock")},
      {"closed before, the unlock cancelled",
       {"--close-before-set", old_item, "--unlock=cancel"},
       {writes("k-1", "new", FailsWith(unchecked_write))},
       "k-1.quorvel",
       ElementsAre("old"),
       ElementsAre("unlock")},
      {"closed after, the unlock cancelled",
       {"--lock-after-write", old_item, "--unlock=cancel"},
       {writes("k-1", "new", FailsWith(unchecked_write))},
       "k-1.quorvel",
       ElementsAre("new"),
       ElementsAre("unlock")},
      {"closed and hiding, the unlock cancelled",
       {"--lock-after-write", "--hide-when-locked", "--unlock=cancel"},
       {writes("k-1", "new", FailsWith(unchecked_write))},
       "k-1.quorvel",
       ElementsAre("new"),
       ElementsAre("unlock")},
  };
  for (const auto& c : cases) run(c);
}

// KeePassXC with none of its databases open lists no collection at all: a search finds nothing
// there, which does not say that the token is missing. Reads and removals say no keyring is
// open and delete nothing; the calls that may not unlock do not even search, since KeePassXC
// shows its unlock dialog for a search then.
TEST_F(StandInKeyring, AKeyringWithNothingOpenIsNotEmpty) {
  const std::vector<std::string> none = {"--no-default"};
  const std::vector<std::string> dialog = {"--no-default", "--hide-when-locked", "--search-prompt", "--unlock=cancel"};
  const auto no_search = testing::Each(testing::Not(testing::StartsWith("SearchItems")));
  const std::vector<Case> cases = {
      {"read", none, {reads("n-1", FailsWith(nothing_open))}, "n-1.quorvel", IsEmpty(), IsEmpty()},
      {"remove", none, {removes("n-1", FailsWith(nothing_open))}, "n-1.quorvel", IsEmpty(), IsEmpty()},
      {"look", none, {looks("n-1", FailsWith(nothing_open))}, "n-1.quorvel", IsEmpty(), IsEmpty(), no_search},
      {"remove_unlocked",
       none,
       {removes_unlocked("n-1", FailsWith(nothing_open))},
       "n-1.quorvel",
       IsEmpty(),
       IsEmpty(),
       no_search},
      {"read, the search's dialog cancelled",
       dialog,
       {reads("n-1", FailsWith(nothing_open))},
       "n-1.quorvel",
       IsEmpty(),
       ElementsAre("search")},
      {"look, with the search's dialog",
       dialog,
       {looks("n-1", FailsWith(nothing_open))},
       "n-1.quorvel",
       IsEmpty(),
       IsEmpty(),
       no_search},
  };
  for (const auto& c : cases) run(c);
}

// A write asked while the cycle's read of another account waits on the keyring: a read that
// answers locked without a dialog (KWallet's only wallet closed and empty lists nothing, so
// nothing says the token is there to unlock) turned nothing down, and the write unlocks the
// wallet with its own prompt and stores; a read whose password prompt the user cancels
// answers the write too, which asks nothing more.
TEST_F(StandInKeyring, AWriteRunsUnlessTheUserTurnedAPromptDown) {
  const struct {
    std::string name;
    std::vector<std::string> options;
    std::string read_waits_on;
    testing::Matcher<const Status&> written;
    testing::Matcher<const Strings&> left, prompts;
  } cases[] = {
      {"locked, nothing asked",
       {"--default-locked", "--late-search", "--unlock=password"},
       "late SearchItems",
       Succeeds(),
       ElementsAre("tok"),
       ElementsAre("unlock")},
      {"a prompt cancelled",
       {"--locked-item=r-1.quorvel", "--unlock=hold"},
       "prompt",
       FailsWith(locked),
       IsEmpty(),
       ElementsAre("unlock")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(start(c.options));
    {
      TokenStore tokens(std::make_shared<LibsecretCredentialStore>());
      tokens.start_reads({"r-1"});
      ASSERT_THAT(next_line(), testing::Optional(c.read_waits_on));
      const auto asked = TokenStore::Clock::now();
      const auto written = answer_of([&tokens, asked] { return tokens.store_secret("w-1", "tok", asked); },
                                     [&] { service_->send_signal(SIGUSR1); });
      EXPECT_THAT(written, testing::Optional(c.written));
      EXPECT_THAT(secrets_of("w-1.quorvel"), c.left);
      EXPECT_THAT(prompts_shown(), c.prompts);
      end_service();
    }
  }
}

// A prompt that completes with a result of another type than the call's: libsecret never
// completes the call then. Each such call ends, and the store answers the next one.
TEST_F(StandInKeyring, APromptEndingWithAResultOfAnotherTypeEndsTheCall) {
  const std::vector<Case> cases = {
      {"cancelled first-use wizard",
       {"--other-result", "--no-default", "--wizard=cancel"},
       {writes("a", "t", FailsWith(dismissed)), reads("b", FailsWith(nothing_open))},
       "a.quorvel",
       IsEmpty(),
       ElementsAre("wizard")},
      {"cancelled unlock",
       {"--other-result", "--locked-item=locked-1.quorvel", "--unlock=cancel"},
       {reads("locked-1", FailsWith(locked)), looks("x", Holds(std::nullopt))},
       "locked-1.quorvel",
       ElementsAre("locked"),
       ElementsAre("unlock")},
      {"dismissed new item",
       {"--other-result", "--create-prompt=dismiss"},
       {writes("c-1", "token", FailsWith(declined_write)), looks("c-1", Holds(std::nullopt))},
       "c-1.quorvel",
       IsEmpty(),
       ElementsAre("create")},
      {"confirmed new item",
       {"--other-result", "--create-prompt=confirm"},
       {writes("c-1", "token", Succeeds())},
       "c-1.quorvel",
       ElementsAre("token"),
       ElementsAre("create")},
      {"declined deletion",
       {"--other-result", "--delete-prompt=decline"},
       {writes("d-1", "token", Succeeds()), removes("d-1", FailsWith(declined_deletion))},
       "d-1.quorvel",
       ElementsAre("token"),
       ElementsAre("delete")},
  };
  for (const auto& c : cases) run(c);
}

// KWallet now and then refuses to open a session, or hands a secret over in a form that
// does not decode in the session it names and later forgets that session. The store reads through a new session, and
// says so when no session gives a readable secret, instead of reading that there is no token.
TEST_F(StandInKeyring, ASessionTheKeyringFailsIsReplacedOrNamedAsTheFault) {
  const std::string other = "--other-item=s-1.quorvel=stored";
  const std::vector<Case> cases = {
      {"bad first session, read", {other, "--bad-secret=first"}, {reads("s-1", Holds("stored"))}, "s-1.quorvel"},
      {"bad first session, look", {other, "--bad-secret=first"}, {looks("s-1", Holds("stored"))}, "s-1.quorvel"},
      {"refused first session, read",
       {other, "--refuse-session=first"},
       {reads("s-1", Holds("stored"))},
       "s-1.quorvel"},
      {"refused first session, write",
       {other, "--refuse-session=first"},
       {writes("s-1", "new", Succeeds())},
       "s-1.quorvel",
       ElementsAre("new")},
      {"refused first opening, read", {other, "--refuse-open=first"}, {reads("s-1", Holds("stored"))}, "s-1.quorvel"},
      {"bad every session, read", {other, "--bad-secret=every"}, {reads("s-1", FailsWith(unreadable))}, "s-1.quorvel"},
      {"bad every session, look", {other, "--bad-secret=every"}, {looks("s-1", FailsWith(unreadable))}, "s-1.quorvel"},
  };
  for (const auto& c : cases) run(c);
}

// KeePassXC lists an entry another program stored as locked, in an open database, until the
// user allows this program access; its dialog is no password prompt. Refused, the token reads
// as refused, not as locked or missing, and stays; allowed, it is read or removed. A look asks
// nothing, so it says the access is still to be allowed.
TEST_F(StandInKeyring, AnItemTheKeyringKeepsFromThisProgramNeedsTheUsersAllowance) {
  const std::string item = "--access-item=acc-1.quorvel";
  const std::vector<Case> cases = {
      {"denied read",
       {item, "--access=deny"},
       {reads("acc-1", FailsWith(refused_access))},
       "acc-1.quorvel",
       ElementsAre("granted"),
       ElementsAre("access")},
      {"denied removal",
       {item, "--access=deny"},
       {removes("acc-1", FailsWith(refused_access))},
       "acc-1.quorvel",
       ElementsAre("granted"),
       ElementsAre("access")},
      {"look",
       {item, "--access=deny"},
       {looks("acc-1", FailsWith(unasked_access))},
       "acc-1.quorvel",
       ElementsAre("granted"),
       IsEmpty()},
      {"allowed read",
       {item, "--access=allow"},
       {reads("acc-1", Holds("granted"))},
       "acc-1.quorvel",
       ElementsAre("granted"),
       ElementsAre("access")},
      {"allowed removal",
       {item, "--access=allow"},
       {removes("acc-1", Succeeds())},
       "acc-1.quorvel",
       IsEmpty(),
       ElementsAre("access")},
  };
  for (const auto& c : cases) run(c);
}

// Another program's item under the account's target name, listed before the store's own:
// once a token is written, every item of that name holds it, so any later read finds it,
// whether that item was there before the store's first write or came after it.
TEST_F(StandInKeyring, AWriteReachesAnotherProgramsItemOfTheSameName) {
  const Step another_program = {"another program stores", [](StorePtr&, const std::function<void()>&) {
                                  EXPECT_TRUE(store_as_another_program("other-1.quorvel", "old"));
                                  return true;
                                }};
  const auto every_one_new = testing::AllOf(testing::Not(IsEmpty()), testing::Each(std::string("new")));
  const std::vector<Case> cases = {
      {"there before",
       {"--other-item=other-1.quorvel=old"},
       {writes("other-1", "new", Succeeds()), new_store(), reads("other-1", Holds("new"))},
       "other-1.quorvel",
       every_one_new,
       IsEmpty()},
      {"came after the store's own",
       {},
       {writes("other-1", "mine", Succeeds()), another_program, writes("other-1", "new", Succeeds()), new_store(),
        reads("other-1", Holds("new"))},
       "other-1.quorvel",
       every_one_new,
       IsEmpty()},
  };
  for (const auto& c : cases) run(c);
}

// The keyring ends (SIGKILL) while it holds a call unanswered: the call fails at once as the
// service having stopped, and the same store's next read reaches the keyring started since.
TEST_F(StandInKeyring, ACallTheKeyringHoldsEndsWhenItLeavesTheBus) {
  const std::string item = "--other-item=h-1.quorvel=t";
  // The secret is held however the store asks for it.
  const std::vector<std::string> secrets_held = {item, "--hold=GetSecrets", "--hold=GetSecret"};
  const struct {
    std::vector<std::string> options;
    Step call;
  } cases[] = {
      {secrets_held, reads("h-1", FailsWith(gone))},
      {secrets_held, looks("h-1", FailsWith(gone))},
      {{item, "--hold=SearchItems"}, removes("h-1", FailsWith(gone))},
      {{item, "--hold=OpenSession"}, reads("h-1", FailsWith(gone))},
      {{item, "--hold=GetAll"}, reads("h-1", FailsWith(gone))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call.what);
    ASSERT_NO_FATAL_FAILURE(start(c.options));
    auto store = std::make_shared<LibsecretCredentialStore>();
    const bool answered = c.call.run(store, [&] {
      EXPECT_THAT(next_line(), testing::Optional(testing::StartsWith("held ")));
      service_->send_signal(SIGKILL);
    });
    if (!answered) continue;
    ASSERT_NO_FATAL_FAILURE(start({}));
    reads("h-1", Holds(std::nullopt)).run(store, [] {});
    end_service();
  }
}

}  // namespace
