// Runs inside run_with_keyring.sh: a private session bus with an unlocked login keyring;
// the NoDefaultKeyring cases with a keyring that has no collection at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/linux/credential_store_libsecret.hpp"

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

class Keyring : public testing::Test {
 protected:
  LibsecretCredentialStore store;
};

TEST_F(Keyring, StoresReplacesReadsAndDeletes) {
  EXPECT_EQ(store.read("github-1").value(), std::nullopt);
  ASSERT_TRUE(store.write("github-1", "first").ok());
  ASSERT_TRUE(store.write("github-1", "second").ok());
  EXPECT_EQ(store.read("github-1").value(), "second");
  EXPECT_EQ(secret_tool("lookup target github-1.quorvel"), "second");
  ASSERT_TRUE(store.remove("github-1").ok());
  EXPECT_EQ(store.read("github-1").value(), std::nullopt);
  EXPECT_EQ(secret_tool("lookup target github-1.quorvel"), "");
}

TEST_F(Keyring, AccountsDoNotShareItems) {
  ASSERT_TRUE(store.write("a", "token a").ok());
  ASSERT_TRUE(store.write("b", "token b").ok());
  EXPECT_EQ(store.read("a").value(), "token a");
  EXPECT_EQ(store.read("b").value(), "token b");
  ASSERT_TRUE(store.remove("a").ok());
  EXPECT_EQ(store.read("b").value(), "token b");
}

TEST_F(Keyring, DeletingWhatIsNotThereSucceeds) { EXPECT_TRUE(store.remove("never-stored").ok()); }

TEST_F(Keyring, TakesLongTokensAndEmptyOnes) {
  const std::string key_document(20000, 'k');
  ASSERT_TRUE(store.write("googleplay-1", key_document).ok());
  EXPECT_EQ(store.read("googleplay-1").value(), key_document);
  ASSERT_TRUE(store.write("empty", "").ok());
  EXPECT_EQ(store.read("empty").value(), "");
}

TEST_F(Keyring, ReadsAnItemAnotherProgramStored) {
  ASSERT_EQ(std::system("printf 'from elsewhere' | secret-tool store --label=other target other-1.quorvel"), 0);
  EXPECT_EQ(store.read("other-1").value(), "from elsewhere");
}

TEST_F(Keyring, RefusesASecretThatIsNotText) {
  ASSERT_EQ(std::system("printf '\\377\\376' | secret-tool store --label=bad target bad-1.quorvel"), 0);
  EXPECT_EQ(store.read("bad-1").error(), "Data is not UTF-8 encoded");
}

// Storing needs the default collection; reading and deleting search whatever there is.
TEST(NoDefaultKeyring, StoringSaysHowToCreateOne) {
  LibsecretCredentialStore store;
  const Status stored = store.write("github-1", "token");
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error(), keyring_fault_text(KeyringFault::no_default_keyring, ""));
  EXPECT_EQ(store.read("github-1").value(), std::nullopt);
  EXPECT_TRUE(store.remove("github-1").ok());
}

}  // namespace
