#include "secrets/token_store.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "eventually.hpp"
#include "fake_keyring.hpp"
#include "net/answer_wait.hpp"
#include "result_matchers.hpp"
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

  const std::shared_ptr<FakeKeyring> keyring_store = std::make_shared<FakeKeyring>();
  FakeKeyring& keyring = *keyring_store;
  // A check waits for a read that answers; the limit only bounds a hang.
  TokenStore tokens{keyring_store, hang_bound};
};

TEST_F(Tokens, ANeverStoredTokenIsNoneAndIsAskedForAgain) {
  EXPECT_THAT(read("a"), Holds(std::nullopt));
  EXPECT_THAT(read("a"), Holds(std::nullopt));
  EXPECT_EQ(keyring.count(KeyringCall::read), 2u);
  ASSERT_TRUE(tokens.store_secret("a", "t1").ok());
  EXPECT_THAT(read("a"), Holds("t1"));
  EXPECT_EQ(keyring.count(KeyringCall::read), 2u);
}

TEST_F(Tokens, ATokenReadOnceIsServedFromMemory) {
  ASSERT_TRUE(keyring.inner.write("a", "from another program").ok());
  EXPECT_THAT(read("a"), Holds("from another program"));
  EXPECT_THAT(read("a"), Holds("from another program"));
  EXPECT_THAT(checked("a"), testing::Optional(Holds("from another program")));
  EXPECT_EQ(keyring.count(KeyringCall::read), 1u);
}

TEST_F(Tokens, AnEmptyTokenIsAToken) {
  ASSERT_TRUE(tokens.store_secret("a", "").ok());
  EXPECT_THAT(read("a"), Holds(""));
  EXPECT_THAT(keyring.inner.read("a"), Holds(""));
}

TEST_F(Tokens, ALongTokenIsStoredWhole) {
  const std::string document(64 * 1024, 'k');
  ASSERT_TRUE(tokens.store_secret("a", document).ok());
  EXPECT_THAT(keyring.inner.read("a"), Holds(document));
}

TEST_F(Tokens, AFailedReadCachesNothing) {
  ASSERT_TRUE(keyring.inner.write("a", "t").ok());
  keyring.refuse({.read = "Couldn't access platform secure storage: locked"});
  EXPECT_THAT(read("a"), FailsWith("Couldn't access platform secure storage: locked"));
  keyring.refuse({});
  EXPECT_THAT(read("a"), Holds("t"));
  EXPECT_EQ(keyring.count(KeyringCall::read), 2u);
}

TEST_F(Tokens, ARefusedWriteKeepsTheOldTokenEverywhere) {
  ASSERT_TRUE(tokens.store_secret("a", "old").ok());
  keyring.refuse({.write = "Platform secure storage failure: refused"});
  EXPECT_THAT(tokens.store_secret("a", "new"), FailsWith("Platform secure storage failure: refused"));
  EXPECT_THAT(read("a"), Holds("old"));
  EXPECT_THAT(keyring.inner.read("a"), Holds("old"));
}

TEST_F(Tokens, DeleteForgetsTheCacheEvenWhenTheStoreFails) {
  ASSERT_TRUE(tokens.store_secret("a", "t").ok());
  keyring.refuse({.remove = "Platform secure storage failure: refused"});
  EXPECT_THAT(tokens.delete_secret("a"), FailsWith("Platform secure storage failure: refused"));
  EXPECT_THAT(read("a"), Holds("t"));
  EXPECT_EQ(keyring.count(KeyringCall::read), 1u);
}

TEST_F(Tokens, DeletingAMissingTokenSucceeds) {
  EXPECT_TRUE(tokens.delete_secret("never").ok());
  ASSERT_TRUE(tokens.store_secret("a", "t").ok());
  ASSERT_TRUE(tokens.delete_secret("a").ok());
  EXPECT_THAT(read("a"), Holds(std::nullopt));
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
  EXPECT_THAT(checked("has"), testing::Optional(Holds("t")));
  EXPECT_THAT(checked("none"), testing::Optional(Holds(std::nullopt)));
  EXPECT_THAT(checked("cached"), testing::Optional(Holds("c")));
  keyring.release("Couldn't access platform secure storage: locked");
  EXPECT_THAT(checked("slow"), testing::Optional(FailsWith("Couldn't access platform secure storage: locked")));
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
  for (int i = 0; i < 3; ++i) {
    EXPECT_THAT(checked("a"), testing::Optional(FailsWith("Couldn't access platform secure storage: locked"))) << i;
  }
  EXPECT_EQ(keyring.count(KeyringCall::read), 1u);
  keyring.refuse({});
  ASSERT_TRUE(keyring.inner.write("a", "t").ok());
  tokens.start_reads({"a"});
  EXPECT_THAT(checked("a"), testing::Optional(Holds("t")));
  EXPECT_EQ(keyring.count(KeyringCall::read), 2u);
}

// The keyring is one resource: a call that waits (its unlock prompt left open) holds up
// every later call, reads of every account, writes and deletions alike, in the order they
// were asked; tokens in memory are still served, and a check stops waiting once its read is
// older than the limit. Whatever kind of call waits.
TEST(KeyringLine, OneCallAtATimeInTheOrderAsked) {
  for (const auto kind : {KeyringCall::read, KeyringCall::write, KeyringCall::remove}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const std::shared_ptr<FakeKeyring> keyring_store = std::make_shared<FakeKeyring>();
    FakeKeyring& keyring = *keyring_store;
    ASSERT_TRUE(keyring.inner.write("a", "ta").ok());
    ASSERT_TRUE(keyring.inner.write("b", "tb").ok());
    TokenStore tokens(keyring_store, 1ms);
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
    EXPECT_THAT(run_awaitable(tokens.read_secret("cached")), Holds("tc"));
    EXPECT_EQ(run_awaitable(tokens.checked_token("a")), std::nullopt);
    auto written = std::async(std::launch::async, [&] { return tokens.store_secret("c", "new c"); });
    EXPECT_EQ(command.wait_for(0s), std::future_status::timeout);
    keyring.release();
    EXPECT_TRUE(held.get().ok());
    EXPECT_THAT(command.get(), Holds("tb"));
    EXPECT_TRUE(written.get().ok());
    EXPECT_THAT(run_awaitable(tokens.checked_token("a")), testing::Optional(Holds("ta")));
    EXPECT_EQ(keyring.most_at_once(), 1u);
    std::vector<std::string> order;
    for (const auto& call : keyring.calls()) order.push_back(call.account_id);
    EXPECT_EQ(order, (std::vector<std::string>{"cached", "held", "a", "b", "c"}));
  }
}

// After the keyring stayed locked (its prompt cancelled), every read says so without a
// prompt of its own (it only looks), the page's as the checks': one prompt a cycle however
// many accounts. The next cycle asks once more; so does a write, which the user asked for,
// and once it went through the reads ask again.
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
    const std::shared_ptr<FakeKeyring> keyring_store = std::make_shared<FakeKeyring>();
    FakeKeyring& keyring = *keyring_store;
    for (const auto* id : {"a", "b", "c"}) ASSERT_TRUE(keyring.inner.write(id, std::string("t") + id).ok());
    TokenStore tokens(keyring_store, hang_bound);
    keyring.refuse({.read = locked, .write = locked});
    if (c.cancelled == KeyringCall::write) {
      EXPECT_THAT(tokens.store_secret("d", "td"), FailsWith(locked));
    } else {
      tokens.start_reads({"a", "b", "c"});
    }
    for (const auto* id : {"a", "b", "c"}) {
      EXPECT_THAT(run_awaitable(tokens.checked_token(id)), testing::Optional(FailsWith(locked))) << id;
    }
    EXPECT_THAT(run_awaitable(tokens.read_secret("b")), FailsWith(locked));
    EXPECT_EQ(keyring.may_prompt(), 1u);
    keyring.refuse({});
    if (c.next_cycle) {
      tokens.start_reads({"a", "b", "c"});
    } else {
      ASSERT_TRUE(tokens.store_secret("d", "td").ok());
    }
    EXPECT_THAT(run_awaitable(tokens.read_secret("b")), Holds("tb"));
    // The cycle a write wakes reads the others.
    if (!c.next_cycle) tokens.start_reads({"a", "b", "c"});
    EXPECT_THAT(run_awaitable(tokens.checked_token("c")), testing::Optional(Holds("tc")));
  }
}

// A prompt cancelled after the checks stopped waiting: the next cycle asks again once, and
// while that prompt is open its checks, and the page's questions, say the keyring is still
// locked, not only that it has not answered. Once a call goes through they have nothing to
// say of it. Whenever the keyring answers b's look behind the cancelled prompt.
TEST(KeyringLine, AChecksReadHeldUpAfterALockedAnswerSaysTheKeyringIsLocked) {
  const std::string locked = MemoryCredentialStore::locked_refusal;
  const std::string no_answer = "no answer";
  const auto told = [](TokenStore& tokens, const std::string& id) -> std::string {
    const auto answer = run_awaitable(tokens.checked_token(id));
    if (!answer) return "no answer";
    return answer->ok() ? "a token" : answer->error();
  };
  for (const auto look_delay : {0ms, 200ms}) {
    SCOPED_TRACE("b's look takes " + std::to_string(look_delay.count()) + " ms");
    const std::shared_ptr<FakeKeyring> keyring_store = std::make_shared<FakeKeyring>();
    FakeKeyring& keyring = *keyring_store;
    for (const auto* id : {"a", "b"}) ASSERT_TRUE(keyring.inner.write(id, std::string("t") + id).ok());
    keyring.slow_down("b", KeyringCall::look, look_delay);
    TokenStore tokens(keyring_store, 1ms);
    keyring.refuse({.read = locked});
    keyring.hold("a", {KeyringCall::read});
    tokens.start_reads({"a", "b"});
    ASSERT_TRUE(keyring.wait_for_held());
    for (const auto* id : {"a", "b"}) EXPECT_EQ(told(tokens, id), no_answer);
    keyring.release();
    const auto failed = [&](const char* id) { return tokens.read_failures({id}) == std::set<std::string>{locked}; };
    ASSERT_TRUE(eventually([&] { return failed("a"); }));
    EXPECT_THAT(run_awaitable(tokens.read_secret("b")), FailsWith(locked));
    // That answer may come before b's look, which must still find the keyring locked.
    ASSERT_TRUE(eventually([&] { return failed("b"); }));

    keyring.refuse({});
    keyring.hold("a", {KeyringCall::read});
    tokens.start_reads({"a", "b"});
    ASSERT_TRUE(keyring.wait_for_held());
    for (const auto* id : {"a", "b"}) EXPECT_EQ(told(tokens, id), locked);
    auto asked = std::async(std::launch::async, [&] { return run_awaitable(tokens.read_secret("a")); });
    ASSERT_EQ(asked.wait_for(hang_bound), std::future_status::ready) << "the page's question waited for the prompt";
    EXPECT_THAT(asked.get(), FailsWith(locked));
    keyring.release();
    EXPECT_TRUE(eventually([&] { return told(tokens, "b") == "a token"; }));

    keyring.hold("c", {KeyringCall::read});
    tokens.start_reads({"c"});
    ASSERT_TRUE(keyring.wait_for_held());
    EXPECT_EQ(told(tokens, "c"), no_answer);
    keyring.release();
    EXPECT_THAT(run_awaitable(tokens.read_secret("c")), Holds(std::nullopt));
  }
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
    const std::shared_ptr<FakeKeyring> keyring_store = std::make_shared<FakeKeyring>();
    FakeKeyring& keyring = *keyring_store;
    ASSERT_TRUE(keyring.inner.write("a", "old").ok());
    TokenStore tokens(keyring_store);
    keyring.hold("a", {overlap.held});
    const auto change = [&] { return overlap.deleting ? tokens.delete_secret("a") : tokens.store_secret("a", "new"); };
    const auto after = overlap.deleting ? std::nullopt : std::optional<std::string>("new");
    const auto read = [&] { return run_awaitable(tokens.read_secret("a")); };
    if (overlap.held == KeyringCall::read) {
      auto before = std::async(std::launch::async, read);
      ASSERT_TRUE(keyring.wait_for_held());
      auto changer = std::async(std::launch::async, change);
      keyring.release();
      EXPECT_THAT(before.get(), Holds("old"));
      EXPECT_TRUE(changer.get().ok());
    } else {
      auto changer = std::async(std::launch::async, change);
      ASSERT_TRUE(keyring.wait_for_held());
      auto later = std::async(std::launch::async, read);
      keyring.release();
      EXPECT_TRUE(changer.get().ok());
      EXPECT_THAT(later.get(), Holds(after));
    }
    EXPECT_THAT(run_awaitable(tokens.read_secret("a")), Holds(after));
  }
}

// An account has at most one read waiting, whatever the user does while a prompt stays
// open: tokens replaced over and over, the cycles and the screens asking again.
TEST(TokenChanges, AtMostOneReadWaitsPerAccount) {
  const std::shared_ptr<FakeKeyring> keyring_store = std::make_shared<FakeKeyring>();
  FakeKeyring& keyring = *keyring_store;
  TokenStore tokens(keyring_store, 1ms);
  keyring.hold("a", {KeyringCall::read});
  tokens.start_reads({"a"});
  ASSERT_TRUE(keyring.wait_for_held());
  std::vector<std::future<Status>> writes;
  // The screens' questions reach the store before the prompt closes: one asked after a read
  // has ended is a new read, rightly.
  asio::io_context screens;
  std::vector<std::optional<TokenRead>> reads(5);
  for (int round = 0; round < 5; ++round) {
    writes.push_back(
        std::async(std::launch::async, [&, round] { return tokens.store_secret("a", std::to_string(round)); }));
    tokens.start_reads({"a"});
    asio::co_spawn(
        screens, [&, round]() -> asio::awaitable<void> { reads[round] = co_await tokens.read_secret("a"); },
        asio::detached);
    screens.poll();
  }
  keyring.release();
  screens.run_for(hang_bound);
  for (auto& write : writes) EXPECT_TRUE(write.get().ok());
  for (const auto& read : reads) EXPECT_THAT(read, testing::Optional(Succeeds()));
  EXPECT_LE(keyring.count(KeyringCall::read), 2u);
}

// An answer's error text, or what it held instead.
template <class T>
std::string said(const Result<T>& answer) {
  return answer ? testing::PrintToString(answer) : answer.error();
}

// An account id fills the credential record's user name, which holds at most 513 bytes: a
// longer one is refused at every operation before the keyring is asked.
TEST_F(Tokens, AnAccountIdLongerThanTheRecordHoldsIsRefusedEverywhere) {
  const std::string refusal = "Attribute 'user' is longer than platform limit of 513 chars";
  const std::string longest(513, 'a');
  // 257 characters of two bytes each: 514 bytes.
  std::string too_long;
  for (int i = 0; i < 257; ++i) too_long += "\xc3\xa9";
  const struct {
    std::string name;
    std::string (*answer)(TokenStore&, const std::string&);
  } operations[] = {
      {"read", [](TokenStore& t, const std::string& id) { return said(run_awaitable(t.read_secret(id))); }},
      {"check",
       [](TokenStore& t, const std::string& id) {
         return said(run_awaitable(t.checked_token(id)).value_or(error("no answer")));
       }},
      {"store", [](TokenStore& t, const std::string& id) { return said(t.store_secret(id, "t")); }},
      {"delete", [](TokenStore& t, const std::string& id) { return said(t.delete_secret(id)); }},
  };
  for (const auto& operation : operations) EXPECT_EQ(operation.answer(tokens, too_long), refusal) << operation.name;
  tokens.start_reads({too_long});
  EXPECT_TRUE(keyring.calls().empty());
  ASSERT_TRUE(tokens.store_secret(longest, "t").ok());
  EXPECT_THAT(read(longest), Holds("t"));
}

// At the store's end the calls not yet begun are answered at once and never reach the
// keyring; the one a prompt holds ends on its own, with the keyring still there.
TEST(KeyringLine, NothingReachesTheKeyringAfterTheStoreEnds) {
  const auto keyring_store = std::make_shared<FakeKeyring>();
  FakeKeyring& keyring = *keyring_store;
  auto tokens = std::make_unique<TokenStore>(keyring_store, hang_bound);
  keyring.hold("a held", {KeyringCall::read});
  tokens->start_reads({"a held", "b queued", "c queued"});
  ASSERT_TRUE(keyring.wait_for_held());
  asio::io_context io;
  std::optional<TokenRead> asked;
  asio::co_spawn(
      io,
      [&, read = tokens->read_secret("b queued")]() mutable -> asio::awaitable<void> {
        asked = co_await std::move(read);
      },
      asio::detached);
  io.poll();
  ASSERT_FALSE(asked);
  tokens.reset();
  io.run();
  ASSERT_TRUE(asked);
  EXPECT_FALSE(asked->ok());
  keyring.release();
  ASSERT_TRUE(eventually([&] { return keyring_store.use_count() == 1; })) << "the line never ended";
  ASSERT_EQ(keyring.calls().size(), 1u);
  EXPECT_EQ(keyring.calls()[0].account_id, "a held");
}

// While the keyring is known to be locked, reads only look: what the user unlocked
// elsewhere is read at once and ends that; a locked item still says so; an account with no
// item has no token and leaves the others' answer alone. None of it brings a prompt.
TEST(KeyringLine, AfterACancelReadsLookWithoutAPrompt) {
  const std::string locked = MemoryCredentialStore::locked_refusal;
  const auto keyring_store = std::make_shared<FakeKeyring>();
  FakeKeyring& keyring = *keyring_store;
  for (const auto* id : {"b", "c"}) ASSERT_TRUE(keyring.inner.write(id, std::string("t") + id).ok());
  TokenStore tokens(keyring_store, hang_bound);
  // The prompt b's read brings is cancelled, and c's item stays locked: c's look, whenever
  // the line gets to it, finds it so.
  keyring.refuse({.read = locked});
  tokens.start_reads({"b", "c"});
  EXPECT_THAT(run_awaitable(tokens.checked_token("b")), testing::Optional(FailsWith(locked)));
  for (int screen = 0; screen < 10; ++screen) {
    EXPECT_THAT(run_awaitable(tokens.read_secret("c")), FailsWith(locked)) << screen;
  }
  keyring.refuse({});
  EXPECT_THAT(run_awaitable(tokens.read_secret("0-none")), Holds(std::nullopt));
  EXPECT_EQ(keyring.may_prompt(), 1u);
  EXPECT_THAT(run_awaitable(tokens.read_secret("c")), Holds("tc"));
  EXPECT_THAT(run_awaitable(tokens.read_secret("b")), Holds("tb"));
  EXPECT_EQ(keyring.may_prompt(), 2u) << "reads ask again once the keyring showed itself unlocked";
}

// The next cycle's prompt, left open: an account without an item, read first, answers
// without a prompt and says nothing of the lock, so the others' checks still say locked.
// Whenever the keyring answers the look that the page's question started.
TEST(KeyringLine, AnAccountWithoutAnItemLeavesTheLockAsItWas) {
  const std::string locked = MemoryCredentialStore::locked_refusal;
  for (const auto look_delay : {0ms, 200ms}) {
    SCOPED_TRACE("b's look takes " + std::to_string(look_delay.count()) + " ms");
    const auto keyring_store = std::make_shared<FakeKeyring>();
    FakeKeyring& keyring = *keyring_store;
    ASSERT_TRUE(keyring.inner.write("b", "tb").ok());
    keyring.slow_down("b", KeyringCall::look, look_delay);
    TokenStore tokens(keyring_store, 1ms);
    keyring.refuse({.read = locked});
    tokens.start_reads({"b"});
    // Ended: b's latest read, and it found the keyring locked.
    const auto b_failed = [&] { return tokens.read_failures({"b"}) == std::set<std::string>{locked}; };
    ASSERT_TRUE(eventually(b_failed));
    EXPECT_THAT(run_awaitable(tokens.read_secret("b")), FailsWith(locked));
    // That answer may come from the lock state before the question's own look: it must have
    // ended before the keyring answers otherwise, or the next cycle's reads queue behind it.
    ASSERT_TRUE(eventually(b_failed));

    keyring.refuse({});
    keyring.hold("b", {KeyringCall::read});
    tokens.start_reads({"0", "b"});
    ASSERT_TRUE(keyring.wait_for_held());
    EXPECT_THAT(run_awaitable(tokens.checked_token("0")), testing::Optional(Holds(std::nullopt)));
    EXPECT_THAT(run_awaitable(tokens.checked_token("b")), testing::Optional(FailsWith(locked)));
    keyring.release();
  }
}

// Changes asked for while a prompt was open were waiting behind it: its Cancel answers them
// all (deletions of items it left locked among them), without a prompt each. A change asked
// for after the Cancel asks the keyring again.
TEST(TokenChanges, ACancelAnswersTheChangesThatWaitedBehindIt) {
  const std::string cancelled = MemoryCredentialStore::locked_refusal;
  const auto keyring_store = std::make_shared<FakeKeyring>();
  FakeKeyring& keyring = *keyring_store;
  std::set<std::string> others;
  for (int i = 0; i < 10; i += 2) others.insert("other-" + std::to_string(i));
  for (const auto& id : others) ASSERT_TRUE(keyring.inner.write(id, "t").ok());
  keyring.lock_entries(others);
  TokenStore tokens(keyring_store, 1ms);
  keyring.hold("a", {KeyringCall::write});
  std::vector<std::future<Status>> changes;
  changes.push_back(std::async(std::launch::async, [&] { return tokens.store_secret("a", "first"); }));
  ASSERT_TRUE(keyring.wait_for_held());
  for (int i = 0; i < 10; ++i) {
    const auto asked = TokenStore::Clock::now();
    const std::string id = i % 2 ? "a" : "other-" + std::to_string(i);
    changes.push_back(std::async(std::launch::async, [&tokens, id, asked] {
      return id == "a" ? tokens.store_secret(id, "again", asked) : tokens.delete_secret(id, asked);
    }));
  }
  keyring.release(cancelled);
  for (auto& change : changes) EXPECT_THAT(change.get(), FailsWith(cancelled));
  EXPECT_EQ(keyring.may_prompt(), 1u);
  ASSERT_TRUE(tokens.store_secret("a", "after").ok());
  EXPECT_EQ(keyring.may_prompt(), 2u);
  EXPECT_THAT(keyring.inner.read("a"), Holds("after"));
}

// A write asked while a read waits on the keyring, which then answers the read that it is
// locked: after a prompt the user cancelled, the write waited behind that prompt and gets its
// answer; where the keyring asked nothing, nobody turned the write down, and it runs.
TEST(TokenChanges, AWriteRunsUnlessAPromptWasTurnedDownBeforeIt) {
  const std::string locked = MemoryCredentialStore::locked_refusal;
  for (const bool turned_down : {false, true}) {
    SCOPED_TRACE(turned_down ? "a prompt cancelled" : "locked, nothing asked");
    const auto keyring_store = std::make_shared<FakeKeyring>();
    FakeKeyring& keyring = *keyring_store;
    TokenStore tokens(keyring_store, 1ms);
    keyring.hold("a", {KeyringCall::read});
    tokens.start_reads({"a"});
    ASSERT_TRUE(keyring.wait_for_held());
    const auto asked = TokenStore::Clock::now();
    auto written = std::async(std::launch::async, [&] { return tokens.store_secret("b", "tb", asked); });
    keyring.refuse({.turned_down = turned_down});
    keyring.release(locked);
    if (turned_down) {
      EXPECT_THAT(written.get(), FailsWith(locked));
      EXPECT_THAT(keyring.inner.read("b"), Holds(std::nullopt));
    } else {
      EXPECT_THAT(written.get(), Succeeds());
      EXPECT_THAT(keyring.inner.read("b"), Holds("tb"));
    }
    EXPECT_EQ(keyring.count(KeyringCall::write), turned_down ? 0u : 1u);
  }
}

// A deletion that waited behind a cancelled prompt deletes, asking nothing, what needs no
// unlock: an account without an item, or with its item in an open keyring, is removed; one
// whose item stays locked gets the cancel's answer and keeps it; one that the keyring
// refuses to delete for another reason gets the keyring's own text.
TEST(TokenChanges, ADeletionBehindACancelDeletesWhatNeedsNoUnlock) {
  const std::string cancelled = MemoryCredentialStore::locked_refusal;
  const std::string refused = "Platform secure storage failure: refused";
  const struct {
    std::string name;
    bool has_item;
    bool item_locked;
    std::optional<std::string> removal_refused;
    std::optional<std::string> answer;
  } deletions[] = {
      {"no item", false, false, std::nullopt, std::nullopt},
      {"its item in an open keyring", true, false, std::nullopt, std::nullopt},
      {"its item in the locked keyring", true, true, std::nullopt, cancelled},
      {"its item's deletion refused", true, false, refused, refused},
  };
  for (const auto& deletion : deletions) {
    SCOPED_TRACE(deletion.name);
    const auto keyring_store = std::make_shared<FakeKeyring>();
    FakeKeyring& keyring = *keyring_store;
    if (deletion.has_item) {
      ASSERT_TRUE(keyring.inner.write("b", "t").ok());
    }
    if (deletion.item_locked) keyring.lock_entries({"b"});
    TokenStore tokens(keyring_store, 1ms);
    keyring.hold("a", {KeyringCall::write});
    auto held = std::async(std::launch::async, [&] { return tokens.store_secret("a", "first"); });
    ASSERT_TRUE(keyring.wait_for_held());
    const auto asked = TokenStore::Clock::now();
    auto answer = std::async(std::launch::async, [&] { return tokens.delete_secret("b", asked); });
    keyring.refuse({.remove = deletion.removal_refused});
    keyring.release(cancelled);
    EXPECT_THAT(held.get(), FailsWith(cancelled));
    if (deletion.answer) {
      EXPECT_THAT(answer.get(), FailsWith(*deletion.answer));
    } else {
      EXPECT_THAT(answer.get(), Succeeds());
    }
    const bool item_left = deletion.has_item && deletion.answer;
    EXPECT_THAT(keyring.inner.read("b"), Holds(item_left ? std::optional<std::string>("t") : std::nullopt));
    EXPECT_EQ(keyring.may_prompt(), 1u);
  }
}

// A check that stops waiting for a read that a prompt holds leaves nothing behind: neither
// in the read's waiters nor in its executor's gate, however many cycles pass.
TEST(KeyringLine, AChecksWaitGivenUpLeavesNothingBehind) {
  const auto keyring_store = std::make_shared<FakeKeyring>();
  FakeKeyring& keyring = *keyring_store;
  TokenStore tokens(keyring_store, 1ms);
  keyring.hold("a", {KeyringCall::read});
  tokens.start_reads({"a"});
  ASSERT_TRUE(keyring.wait_for_held());
  asio::io_context io;
  const auto gate = asio::use_service<AnswerGateService<TokenRead>>(io).gate;
  const auto held_by_others = gate.use_count();
  int given_up = 0;
  for (int check = 0; check < 20; ++check)
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { given_up += (co_await tokens.checked_token("a")) ? 0 : 1; },
        asio::detached);
  io.run();
  EXPECT_EQ(given_up, 20);
  EXPECT_EQ(gate.use_count(), held_by_others);
  EXPECT_TRUE(gate->waiters.empty());
  keyring.release();
}

}  // namespace
