#include "secrets/token_store.hpp"

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "secrets/memory_credential_store.hpp"

namespace {

// The in-memory store, counting what reaches it and failing on demand.
class CountingStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> read(const std::string& id) override {
    ++reads;
    read_ids.push_back(id);
    read_threads.push_back(std::this_thread::get_id());
    if (fail_reads) return error("Couldn't access platform secure storage: locked");
    return inner.read(id);
  }
  Status write(const std::string& id, const std::string& token) override {
    if (fail_writes) return error("Platform secure storage failure: refused");
    return inner.write(id, token);
  }
  Status remove(const std::string& id) override {
    if (fail_removes) return error("Platform secure storage failure: refused");
    return inner.remove(id);
  }

  MemoryCredentialStore inner;
  int reads = 0;
  std::vector<std::string> read_ids;
  std::vector<std::thread::id> read_threads;
  bool fail_reads = false;
  bool fail_writes = false;
  bool fail_removes = false;
};

class Tokens : public testing::Test {
 protected:
  CountingStore store;
  TokenStore tokens{store};
};

TEST_F(Tokens, ANeverStoredTokenIsNoneAndIsAskedForAgain) {
  EXPECT_EQ(tokens.read_secret("a").value(), std::nullopt);
  EXPECT_EQ(tokens.read_secret("a").value(), std::nullopt);
  EXPECT_EQ(store.reads, 2);
  ASSERT_TRUE(tokens.store_secret("a", "t1").ok());
  EXPECT_EQ(tokens.read_secret("a").value(), "t1");
  EXPECT_EQ(store.reads, 2);
}

TEST_F(Tokens, ATokenReadOnceIsServedFromMemory) {
  ASSERT_TRUE(store.inner.write("a", "from another program").ok());
  EXPECT_EQ(tokens.read_secret("a").value(), "from another program");
  EXPECT_EQ(tokens.read_secret("a").value(), "from another program");
  EXPECT_EQ(store.reads, 1);
}

TEST_F(Tokens, AnEmptyTokenIsAToken) {
  ASSERT_TRUE(tokens.store_secret("a", "").ok());
  EXPECT_EQ(tokens.read_secret("a").value(), "");
  EXPECT_EQ(store.inner.read("a").value(), "");
}

TEST_F(Tokens, ALongTokenIsStoredWhole) {
  const std::string document(64 * 1024, 'k');
  ASSERT_TRUE(tokens.store_secret("a", document).ok());
  EXPECT_EQ(store.inner.read("a").value(), document);
}

TEST_F(Tokens, AFailedReadCachesNothing) {
  ASSERT_TRUE(store.inner.write("a", "t").ok());
  store.fail_reads = true;
  EXPECT_EQ(tokens.read_secret("a").error(), "Couldn't access platform secure storage: locked");
  store.fail_reads = false;
  EXPECT_EQ(tokens.read_secret("a").value(), "t");
  EXPECT_EQ(store.reads, 2);
}

TEST_F(Tokens, ARefusedWriteKeepsTheOldTokenEverywhere) {
  ASSERT_TRUE(tokens.store_secret("a", "old").ok());
  store.fail_writes = true;
  EXPECT_EQ(tokens.store_secret("a", "new").error(), "Platform secure storage failure: refused");
  EXPECT_EQ(tokens.read_secret("a").value(), "old");
  EXPECT_EQ(store.inner.read("a").value(), "old");
}

TEST_F(Tokens, DeleteForgetsTheCacheEvenWhenTheStoreFails) {
  ASSERT_TRUE(tokens.store_secret("a", "t").ok());
  store.fail_removes = true;
  EXPECT_EQ(tokens.delete_secret("a").error(), "Platform secure storage failure: refused");
  EXPECT_EQ(tokens.read_secret("a").value(), "t");
  EXPECT_EQ(store.reads, 1);
}

TEST_F(Tokens, DeletingAMissingTokenSucceeds) {
  EXPECT_TRUE(tokens.delete_secret("never").ok());
  ASSERT_TRUE(tokens.store_secret("a", "t").ok());
  ASSERT_TRUE(tokens.delete_secret("a").ok());
  EXPECT_EQ(tokens.read_secret("a").value(), std::nullopt);
}

Service service_of(std::optional<std::string> account) { return Service{"s", "p", "github", std::move(account), {}}; }

TEST_F(Tokens, PrefetchReadsEachAccountInUseOnceOnTheBlockingPool) {
  ASSERT_TRUE(store.inner.write("used", "t").ok());
  Config config;
  config.account = {Account{"unused", "U", "github", {}}};
  config.service = {service_of("used"), service_of(std::nullopt), service_of("used"), service_of("missing")};
  asio::thread_pool blocking(1);
  asio::io_context runtime;
  auto done = asio::co_spawn(runtime, prefetch_tokens(tokens, config, blocking.get_executor()), asio::use_future);
  runtime.run();
  EXPECT_EQ(done.get(), std::set<std::string>{});
  EXPECT_EQ(store.read_ids, (std::vector<std::string>{"missing", "used"}));
  for (const auto thread : store.read_threads) EXPECT_NE(thread, std::this_thread::get_id());
  EXPECT_EQ(tokens.read_secret("used").value(), "t");
  EXPECT_EQ(store.reads, 2);
}

// Every account is still read after a failure; the same failure of two accounts is one text.
TEST_F(Tokens, PrefetchGivesEachFailureOnce) {
  store.fail_reads = true;
  Config config;
  config.service = {service_of("a"), service_of("b")};
  asio::thread_pool blocking(1);
  asio::io_context runtime;
  auto done = asio::co_spawn(runtime, prefetch_tokens(tokens, config, blocking.get_executor()), asio::use_future);
  runtime.run();
  EXPECT_EQ(done.get(), std::set<std::string>{"Couldn't access platform secure storage: locked"});
  EXPECT_EQ(store.reads, 2);
}

// A store whose calls of one kind for one account stop half-way until the test lets them
// go on: a write or deletion before it acts, a read after it has found what it returns.
enum class Paused { changes, reads };

class PausingStore final : public CredentialStore {
 public:
  PausingStore(std::string paused_id, Paused paused) : paused_id_(std::move(paused_id)), paused_(paused) {}

  Result<std::optional<std::string>> read(const std::string& id) override {
    auto found = inner.read(id);
    pause(id, Paused::reads);
    return found;
  }
  Status write(const std::string& id, const std::string& token) override {
    pause(id, Paused::changes);
    return inner.write(id, token);
  }
  Status remove(const std::string& id) override {
    pause(id, Paused::changes);
    return inner.remove(id);
  }

  void wait_for_paused_call() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_; });
  }
  void resume() {
    const std::lock_guard lock(mutex_);
    resumed_ = true;
    changed_.notify_all();
  }

  MemoryCredentialStore inner;

 private:
  void pause(const std::string& id, Paused kind) {
    if (id != paused_id_ || kind != paused_) return;
    std::unique_lock lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return resumed_; });
  }

  std::string paused_id_;
  Paused paused_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopped_ = false;
  bool resumed_ = false;
};

// A keyring call can wait on a password prompt for as long as the user leaves it open.
// While one account's write or deletion waits there, every other account's token is read
// at once, and the waiting account's cached token is still served.
TEST(TokenChanges, APendingChangeHoldsUpNoRead) {
  for (const bool deleting : {false, true}) {
    PausingStore store("a", Paused::changes);
    TokenStore tokens(store);
    ASSERT_TRUE(store.inner.write("b", "tb").ok());
    ASSERT_TRUE(store.inner.write("a", "old").ok());
    ASSERT_TRUE(tokens.read_secret("a").ok());
    std::thread changer(
        [&] { EXPECT_TRUE(deleting ? tokens.delete_secret("a").ok() : tokens.store_secret("a", "new").ok()); });
    store.wait_for_paused_call();
    EXPECT_EQ(tokens.read_secret("b").value(), "tb");
    ASSERT_TRUE(tokens.store_secret("c", "tc").ok());
    EXPECT_EQ(tokens.read_secret("c").value(), "tc");
    // A deletion forgets the cached token before it asks the store.
    if (!deleting) {
      EXPECT_EQ(tokens.read_secret("a").value(), "old");
    }
    store.resume();
    changer.join();
    EXPECT_EQ(tokens.read_secret("a").value(), deleting ? std::nullopt : std::optional<std::string>("new"));
  }
}

// A read that found the token just before one of the account's changes ran must not keep
// it afterwards: a removed account would look connected, a replaced token be used again.
TEST(TokenChanges, AReadOvertakenByAChangeKeepsNothing) {
  for (const bool deleting : {false, true}) {
    PausingStore store("a", Paused::reads);
    ASSERT_TRUE(store.inner.write("a", "old").ok());
    TokenStore tokens(store);
    std::optional<std::string> seen;
    std::thread reader([&] { seen = tokens.read_secret("a").value(); });
    store.wait_for_paused_call();
    EXPECT_TRUE(deleting ? tokens.delete_secret("a").ok() : tokens.store_secret("a", "new").ok());
    store.resume();
    reader.join();
    EXPECT_EQ(seen, "old");
    EXPECT_EQ(tokens.read_secret("a").value(), deleting ? std::nullopt : std::optional<std::string>("new"));
  }
}

}  // namespace
