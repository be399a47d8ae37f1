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

// The keyring is one resource: a call that waits (its unlock prompt left open) holds up
// every later call, reads of every account, writes and deletions alike, in the order they
// were asked; tokens in memory are still served, and a check stops waiting once its read is
// older than the limit. Whatever kind of call waits.
TEST(KeyringLine, OneCallAtATimeInTheOrderAsked) {
  for (const auto kind : {KeyringCall::read, KeyringCall::write, KeyringCall::remove}) {
    SCOPED_TRACE(static_cast<int>(kind));
    FakeKeyring keyring;
    ASSERT_TRUE(keyring.inner.write("a", "ta").ok());
    ASSERT_TRUE(keyring.inner.write("b", "tb").ok());
    TokenStore tokens(keyring, 1ms);
    ASSERT_TRUE(tokens.store_secret("cached", "tc").ok());
    keyring.hold("held", {kind});
    auto held = std::async(std::launch::async, [&] {
      if (kind == KeyringCall::write) return tokens.store_secret("held", "new");
      if (kind == KeyringCall::remove) return tokens.delete_secret("held");
      return Status(run_awaitable(tokens.read_secret("held")) ? done() : Status(error("refused")));
    });
    ASSERT_TRUE(keyring.wait_for_held());
    tokens.start_reads({"a", "b"});
    auto command = std::async(std::launch::async, [&] { return run_awaitable(tokens.read_secret("b")); });
    EXPECT_EQ(run_awaitable(tokens.read_secret("cached")).value(), "tc");
    EXPECT_EQ(run_awaitable(tokens.checked_token("a")), std::nullopt);
    auto written = std::async(std::launch::async, [&] { return tokens.store_secret("c", "new c"); });
    EXPECT_EQ(command.wait_for(0s), std::future_status::timeout);
    keyring.release();
    EXPECT_TRUE(held.get().ok());
    EXPECT_EQ(command.get().value(), "tb");
    EXPECT_TRUE(written.get().ok());
    EXPECT_EQ(run_awaitable(tokens.checked_token("a"))->value(), "ta");
    EXPECT_EQ(keyring.most_at_once(), 1u);
    std::vector<std::string> order;
    for (const auto& call : keyring.calls()) order.push_back(call.account_id);
    EXPECT_EQ(order, (std::vector<std::string>{"cached", "held", "a", "b", "c"}));
  }
}

// After the keyring stayed locked (its prompt cancelled), every read says so without asking
// it again, the page's as the checks': one prompt a cycle however many accounts. The next
// cycle asks once more; so does a write, which the user asked for, and once it went through
// the reads ask again.
TEST(KeyringLine, ALockedKeyringIsAskedOnceUntilTheNextCycleOrAWrite) {
  const std::string locked = MemoryCredentialStore::locked_refusal;
  const struct {
    std::string name;
    KeyringCall cancelled;
    bool next_cycle;
  } cases[] = {
      {"a read cancelled, then the next cycle", KeyringCall::read, true},
      {"a write cancelled, then the next cycle", KeyringCall::write, true},
      {"a read cancelled, then a write", KeyringCall::read, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeKeyring keyring;
    for (const auto* id : {"a", "b", "c"}) ASSERT_TRUE(keyring.inner.write(id, std::string("t") + id).ok());
    TokenStore tokens(keyring, hang_bound);
    keyring.refuse({.read = locked, .write = locked});
    if (c.cancelled == KeyringCall::write) {
      EXPECT_EQ(tokens.store_secret("d", "td").error(), locked);
    } else {
      tokens.start_reads({"a", "b", "c"});
    }
    for (const auto* id : {"a", "b", "c"}) EXPECT_EQ(run_awaitable(tokens.checked_token(id))->error(), locked);
    EXPECT_EQ(run_awaitable(tokens.read_secret("b")).error(), locked);
    EXPECT_EQ(keyring.calls().size(), 1u);
    keyring.refuse({});
    if (c.next_cycle) {
      tokens.start_reads({"a", "b", "c"});
    } else {
      ASSERT_TRUE(tokens.store_secret("d", "td").ok());
    }
    EXPECT_EQ(run_awaitable(tokens.read_secret("b")).value(), "tb");
    // The cycle a write wakes reads the others.
    if (!c.next_cycle) tokens.start_reads({"a", "b", "c"});
    EXPECT_EQ(run_awaitable(tokens.checked_token("c"))->value(), "tc");
  }
}

// A prompt cancelled after the checks stopped waiting: the next cycle asks again once, and
// while that prompt is open its checks, and the page's questions, say the keyring is still
// locked, not only that it has not answered. Once a call goes through they have nothing to
// say of it.
TEST(KeyringLine, AChecksReadHeldUpAfterALockedAnswerSaysTheKeyringIsLocked) {
  const std::string locked = MemoryCredentialStore::locked_refusal;
  const std::string no_answer = "no answer";
  const auto told = [](TokenStore& tokens, const std::string& id) -> std::string {
    const auto answer = run_awaitable(tokens.checked_token(id));
    if (!answer) return "no answer";
    return answer->ok() ? "a token" : answer->error();
  };
  FakeKeyring keyring;
  for (const auto* id : {"a", "b"}) ASSERT_TRUE(keyring.inner.write(id, std::string("t") + id).ok());
  TokenStore tokens(keyring, 1ms);
  keyring.refuse({.read = locked});
  keyring.hold("a", {KeyringCall::read});
  tokens.start_reads({"a", "b"});
  ASSERT_TRUE(keyring.wait_for_held());
  for (const auto* id : {"a", "b"}) EXPECT_EQ(told(tokens, id), no_answer);
  keyring.release();
  EXPECT_EQ(run_awaitable(tokens.read_secret("b")).error(), locked);

  keyring.refuse({});
  keyring.hold("a", {KeyringCall::read});
  tokens.start_reads({"a", "b"});
  ASSERT_TRUE(keyring.wait_for_held());
  for (const auto* id : {"a", "b"}) EXPECT_EQ(told(tokens, id), locked);
  auto asked = std::async(std::launch::async, [&] { return run_awaitable(tokens.read_secret("a")); });
  ASSERT_EQ(asked.wait_for(hang_bound), std::future_status::ready) << "the page's question waited for the prompt";
  EXPECT_EQ(asked.get().error(), locked);
  keyring.release();
  EXPECT_TRUE(eventually([&] { return told(tokens, "b") == "a token"; }));

  keyring.hold("c", {KeyringCall::read});
  tokens.start_reads({"c"});
  ASSERT_TRUE(keyring.wait_for_held());
  EXPECT_EQ(told(tokens, "c"), no_answer);
  keyring.release();
  EXPECT_EQ(run_awaitable(tokens.read_secret("c")).value(), std::nullopt);
}

// A read that overlaps one of the account's changes hands nothing outdated to a later
// caller, and keeps nothing: a removed account would look connected, a replaced token be
// used again. Those who asked before the change get what the keyring said then.
TEST(TokenChanges, AReadThatOverlapsAChangeKeepsNothing) {
  const struct {
    std::string name;
    KeyringCall held;
    bool deleting;
  } overlaps[] = {
      {"a write during the read", KeyringCall::read, false},
      {"a deletion during the read", KeyringCall::read, true},
      {"a read during a pending deletion", KeyringCall::remove, true},
      {"a read during a pending write", KeyringCall::write, false},
  };
  for (const auto& overlap : overlaps) {
    SCOPED_TRACE(overlap.name);
    FakeKeyring keyring;
    ASSERT_TRUE(keyring.inner.write("a", "old").ok());
    TokenStore tokens(keyring);
    keyring.hold("a", {overlap.held});
    const auto change = [&] { return overlap.deleting ? tokens.delete_secret("a") : tokens.store_secret("a", "new"); };
    const auto after = overlap.deleting ? std::nullopt : std::optional<std::string>("new");
    const auto read = [&] { return run_awaitable(tokens.read_secret("a")); };
    if (overlap.held == KeyringCall::read) {
      auto before = std::async(std::launch::async, read);
      ASSERT_TRUE(keyring.wait_for_held());
      auto changer = std::async(std::launch::async, change);
      keyring.release();
      EXPECT_EQ(before.get().value(), "old");
      EXPECT_TRUE(changer.get().ok());
    } else {
      auto changer = std::async(std::launch::async, change);
      ASSERT_TRUE(keyring.wait_for_held());
      auto later = std::async(std::launch::async, read);
      keyring.release();
      EXPECT_TRUE(changer.get().ok());
      EXPECT_EQ(later.get().value(), after);
    }
    EXPECT_EQ(run_awaitable(tokens.read_secret("a")).value(), after);
  }
}

// An account has at most one read waiting, whatever the user does while a prompt stays
// open: tokens replaced over and over, the cycles and the screens asking again.
TEST(TokenChanges, AtMostOneReadWaitsPerAccount) {
  FakeKeyring keyring;
  TokenStore tokens(keyring, 1ms);
  keyring.hold("a", {KeyringCall::read});
  tokens.start_reads({"a"});
  ASSERT_TRUE(keyring.wait_for_held());
  std::vector<std::future<Status>> writes;
  std::vector<std::future<TokenRead>> reads;
  for (int round = 0; round < 5; ++round) {
    writes.push_back(
        std::async(std::launch::async, [&, round] { return tokens.store_secret("a", std::to_string(round)); }));
    tokens.start_reads({"a"});
    reads.push_back(std::async(std::launch::async, [&] { return run_awaitable(tokens.read_secret("a")); }));
  }
  keyring.release();
  for (auto& write : writes) EXPECT_TRUE(write.get().ok());
  for (auto& read : reads) EXPECT_TRUE(read.get().ok());
  EXPECT_LE(keyring.count(KeyringCall::read), 2u);
}

}  // namespace
