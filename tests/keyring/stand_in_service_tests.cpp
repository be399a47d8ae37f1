// Runs inside run_with_keyring.sh --bus-only: a private session bus on which each case starts
// a stand-in Secret Service of its own, one that asks the user to confirm a deletion or a
// new item, as the Secret Service API allows and some keyrings do.
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host_process.hpp"
#include "platform/linux/credential_store_libsecret.hpp"
#include "result_matchers.hpp"
#include "secrets/token_store.hpp"

namespace {

class StandInKeyring : public testing::Test {
 protected:
  // Ends the running stand-in, if any, and starts one with `options`.
  void start(const std::vector<std::string>& options) {
    service_.reset();
    service_ = std::make_unique<ChildProcess>(QUORVEL_STAND_IN_SECRET_SERVICE, options);
    ASSERT_EQ(service_->next_line(), "ready");
  }

  std::unique_ptr<ChildProcess> service_;
};

const std::string declined_deletion = keyring_fault_text(KeyringFault::deletion_declined, "");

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
  const std::string locked = keyring_fault_text(KeyringFault::locked, "");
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

}  // namespace
