#include "secrets/token_store.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "eventually.hpp"
#include "fake_keyring.hpp"
#include "run_awaitable.hpp"

namespace {

using namespace std::chrono_literals;

class Tokens : public testing::Test {
 protected:
  TokenRead read(const std::string& id) { return run_awaitable(tokens.read_secret(id)); }
  std::optional<TokenRead> checked(const std::string& id) { return run_awaitable(tokens.checked_token(id)); }
  // A read on a thread of the test's own, for one that the keyring holds.
  std::future<TokenRead> read_aside(const std::string& id) {
    return std::async(std::launch::async, [this, id] { return read(id); });
  }

  FakeKeyring keyring;
  // A check waits for a read that answers; the limit only bounds a hang.
  TokenStore tokens{keyring, hang_bound};
};

TEST_F(Tokens, ANeverStoredTokenIsNoneAndIsAskedForAgain) {
  EXPECT_EQ(read("a").value(), std::nullopt);
  EXPECT_EQ(read("a").value(), std::nullopt);
  EXPECT_EQ(keyring.count(KeyringCall::read), 2u);
  ASSERT_TRUE(tokens.store_secret("a", "t1").ok());
  EXPECT_EQ(read("a").value(), "t1");
  EXPECT_EQ(keyring.count(KeyringCall::read), 2u);
}

TEST_F(Tokens, ATokenReadOnceIsServedFromMemory) {
  ASSERT_TRUE(keyring.inner.write("a", "from another program").ok());
  EXPECT_EQ(read("a").value(), "from another program");
  EXPECT_EQ(read("a").value(), "from another program");
  EXPECT_EQ(checked("a")->value(), "from another program");
  EXPECT_EQ(keyring.count(KeyringCall::read), 1u);
}

TEST_F(Tokens, AnEmptyTokenIsAToken) {
  ASSERT_TRUE(tokens.store_secret("a", "").ok());
  EXPECT_EQ(read("a").value(), "");
  EXPECT_EQ(keyring.inner.read("a").value(), "");
}

TEST_F(Tokens, ALongTokenIsStoredWhole) {
  const std::string document(64 * 1024, 'k');
  ASSERT_TRUE(tokens.store_secret("a", document).ok());
  EXPECT_EQ(keyring.inner.read("a").value(), document);
}

TEST_F(Tokens, AFailedReadCachesNothing) {
  ASSERT_TRUE(keyring.inner.write("a", "t").ok());
  keyring.refuse({.read = "Couldn't access platform secure storage: locked"});
  EXPECT_EQ(read("a").error(), "Couldn't access platform secure storage: locked");
  keyring.refuse({});
  EXPECT_EQ(read("a").value(), "t");
  EXPECT_EQ(keyring.count(KeyringCall::read), 2u);
}

TEST_F(Tokens, ARefusedWriteKeepsTheOldTokenEverywhere) {
  ASSERT_TRUE(tokens.store_secret("a", "old").ok());
  keyring.refuse({.write = "Platform secure storage failure: refused"});
  EXPECT_EQ(tokens.store_secret("a", "new").error(), "Platform secure storage failure: refused");
  EXPECT_EQ(read("a").value(), "old");
  EXPECT_EQ(keyring.inner.read("a").value(), "old");
}

TEST_F(Tokens, DeleteForgetsTheCacheEvenWhenTheStoreFails) {
  ASSERT_TRUE(tokens.store_secret("a", "t").ok());
  keyring.refuse({.remove = "Platform secure storage failure: refused"});
  EXPECT_EQ(tokens.delete_secret("a").error(), "Platform secure storage failure: refused");
  EXPECT_EQ(read("a").value(), "t");
  EXPECT_EQ(keyring.count(KeyringCall::read), 1u);
}

TEST_F(Tokens, DeletingAMissingTokenSucceeds) {
  EXPECT_TRUE(tokens.delete_secret("never").ok());
  ASSERT_TRUE(tokens.store_secret("a", "t").ok());
  ASSERT_TRUE(tokens.delete_secret("a").ok());
  EXPECT_EQ(read("a").value(), std::nullopt);
}

Service service_of(std::optional<std::string> account) { return Service{"s", "p", "github", std::move(account), {}}; }

TEST(AccountsInUse, AreTheDistinctAccountsTheServicesName) {
  Config config;
  config.account = {Account{"unused", "U", "github", {}}};
  config.service = {service_of("used"), service_of(std::nullopt), service_of("used"), service_of("missing")};
  EXPECT_EQ(accounts_in_use(config), (std::set<std::string>{"missing", "used"}));
}

// The warm-up asks the keyring once per account, off the caller's thread, and the checks
// then take its answers: the token, none, or the failure, which is said once per text.
TEST_F(Tokens, TheWarmUpReadsEachAccountOnceAndTheChecksTakeItsAnswers) {
  ASSERT_TRUE(keyring.inner.write("has", "t").ok());
  ASSERT_TRUE(tokens.store_secret("cached", "c").ok());
  keyring.hold("slow", {KeyringCall::read});
  tokens.start_reads({"has", "none", "cached", "slow"});
  ASSERT_TRUE(keyring.wait_for_held());
  EXPECT_EQ(checked("has")->value(), "t");
  EXPECT_EQ(checked("none")->value(), std::nullopt);
  EXPECT_EQ(checked("cached")->value(), "c");
  keyring.release("Couldn't access platform secure storage: locked");
  EXPECT_EQ(checked("slow")->error(), "Couldn't access platform secure storage: locked");
  EXPECT_EQ(tokens.read_failures({"has", "none", "slow"}),
            std::set<std::string>{"Couldn't access platform secure storage: locked"});
  std::set<std::string> asked;
  for (const auto& call : keyring.calls()) {
    if (call.kind != KeyringCall::read) continue;
    EXPECT_NE(call.thread, std::this_thread::get_id());
    EXPECT_TRUE(asked.insert(call.account_id).second) << call.account_id;
  }
  EXPECT_EQ(asked, (std::set<std::string>{"has", "none", "slow"}));
}

// A prompt the user dismissed comes back at most once a cycle: the checks take the answer
// of the cycle's read, and only the next warm-up asks again.
TEST_F(Tokens, AChecksReadThatEndedIsAskedAgainOnlyByTheNextWarmUp) {
  keyring.refuse({.read = "Couldn't access platform secure storage: locked"});
  tokens.start_reads({"a"});
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(checked("a")->ok());
  EXPECT_EQ(keyring.count(KeyringCall::read), 1u);
  keyring.refuse({});
  ASSERT_TRUE(keyring.inner.write("a", "t").ok());
  tokens.start_reads({"a"});
  EXPECT_EQ(checked("a")->value(), "t");
  EXPECT_EQ(keyring.count(KeyringCall::read), 2u);
}

// One read per account at a time, however many ask: the commands and the checks join it.
// A check stops waiting once the read is older than the limit; the read goes on and its
// token is kept.
TEST(TokenReads, AWaitingReadIsAskedOnceAndHoldsUpOnlyItsAccount) {
  FakeKeyring keyring;
  ASSERT_TRUE(keyring.inner.write("held", "t").ok());
  ASSERT_TRUE(keyring.inner.write("other", "o").ok());
  TokenStore tokens(keyring, 1ms);
  keyring.hold("held", {KeyringCall::read});
  tokens.start_reads({"held"});
  ASSERT_TRUE(keyring.wait_for_held());
  auto command = std::async(std::launch::async, [&] { return run_awaitable(tokens.read_secret("held")); });
  EXPECT_EQ(run_awaitable(tokens.checked_token("held")), std::nullopt);
  EXPECT_EQ(run_awaitable(tokens.checked_token("held")), std::nullopt);
  tokens.start_reads({"held"});
  EXPECT_EQ(run_awaitable(tokens.read_secret("other")).value(), "o");
  EXPECT_EQ(command.wait_for(0s), std::future_status::timeout);
  keyring.release();
  EXPECT_EQ(command.get().value(), "t");
  EXPECT_EQ(run_awaitable(tokens.checked_token("held"))->value(), "t");
  EXPECT_EQ(keyring.count(KeyringCall::read), 2u);
}

// A keyring call can wait on a password prompt for as long as the user leaves it open.
// While one account's write or deletion waits there, every other account's token is read
// at once, and the waiting account's cached token is still served.
TEST(TokenChanges, APendingChangeHoldsUpNoRead) {
  for (const auto kind : {KeyringCall::write, KeyringCall::remove}) {
    const bool deleting = kind == KeyringCall::remove;
    FakeKeyring keyring;
    TokenStore tokens(keyring);
    ASSERT_TRUE(keyring.inner.write("b", "tb").ok());
    ASSERT_TRUE(tokens.store_secret("a", "old").ok());
    keyring.hold("a", {kind});
    std::thread changer(
        [&] { EXPECT_TRUE(deleting ? tokens.delete_secret("a").ok() : tokens.store_secret("a", "new").ok()); });
    ASSERT_TRUE(keyring.wait_for_held());
    EXPECT_EQ(run_awaitable(tokens.read_secret("b")).value(), "tb");
    ASSERT_TRUE(tokens.store_secret("c", "tc").ok());
    EXPECT_EQ(run_awaitable(tokens.read_secret("c")).value(), "tc");
    // A deletion forgets the cached token before it asks the store.
    if (!deleting) {
      EXPECT_EQ(run_awaitable(tokens.read_secret("a")).value(), "old");
    }
    keyring.release();
    changer.join();
    EXPECT_EQ(run_awaitable(tokens.read_secret("a")).value(), deleting ? std::nullopt : std::optional("new"));
  }
}

// A read that overlaps one of the account's changes must not keep what it found: a
// removed account would look connected, a replaced token be used again. Whether the read
// began before the change or while it waited on the keyring.
TEST(TokenChanges, AReadThatOverlapsAChangeKeepsNothing) {
  const struct {
    std::string name;
    KeyringCall held;
    bool deleting;
  } overlaps[] = {
      {"a write during the read", KeyringCall::read, false},
      {"a deletion during the read", KeyringCall::read, true},
      {"a read during a pending deletion", KeyringCall::remove, true},
  };
  for (const auto& overlap : overlaps) {
    SCOPED_TRACE(overlap.name);
    FakeKeyring keyring;
    ASSERT_TRUE(keyring.inner.write("a", "old").ok());
    TokenStore tokens(keyring);
    keyring.hold("a", {overlap.held});
    const auto change = [&] { return overlap.deleting ? tokens.delete_secret("a") : tokens.store_secret("a", "new"); };
    const auto after = overlap.deleting ? std::nullopt : std::optional<std::string>("new");
    if (overlap.held == KeyringCall::read) {
      auto reader = std::async(std::launch::async, [&] { return run_awaitable(tokens.read_secret("a")); });
      ASSERT_TRUE(keyring.wait_for_held());
      EXPECT_TRUE(change().ok());
      keyring.release();
      EXPECT_EQ(reader.get().value(), "old");
    } else {
      auto changer = std::async(std::launch::async, change);
      ASSERT_TRUE(keyring.wait_for_held());
      EXPECT_EQ(run_awaitable(tokens.read_secret("a")).value(), "old");
      keyring.release();
      EXPECT_TRUE(changer.get().ok());
    }
    EXPECT_EQ(run_awaitable(tokens.read_secret("a")).value(), after);
  }
}

}  // namespace
