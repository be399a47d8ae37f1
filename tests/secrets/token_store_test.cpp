#include "secrets/token_store.hpp"

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include <chrono>
#include <future>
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

// A store whose removal stops half-way until the test lets it finish.
class PausingStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> read(const std::string& id) override { return inner.read(id); }
  Status write(const std::string& id, const std::string& token) override { return inner.write(id, token); }
  Status remove(const std::string& id) override {
    removing.set_value();
    resume.get_future().wait();
    return inner.remove(id);
  }

  MemoryCredentialStore inner;
  std::promise<void> removing;
  std::promise<void> resume;
};

// A read while the store is still removing the token must not put it back in memory, or
// the account would look connected after its removal.
TEST(TokenRemoval, AReadDuringTheRemovalDoesNotBringTheTokenBack) {
  PausingStore store;
  ASSERT_TRUE(store.inner.write("a", "t").ok());
  TokenStore tokens(store);
  std::thread remover([&] { EXPECT_TRUE(tokens.delete_secret("a").ok()); });
  store.removing.get_future().wait();
  std::optional<std::string> seen = "unread";
  std::thread reader([&] { seen = tokens.read_secret("a").value(); });
  // Time for the reader to get as far as it can while the removal is paused.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  store.resume.set_value();
  remover.join();
  reader.join();
  EXPECT_EQ(seen, std::nullopt);
  EXPECT_EQ(tokens.read_secret("a").value(), std::nullopt);
}

}  // namespace
