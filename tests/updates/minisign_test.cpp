#include "updates/minisign.hpp"

#include <gtest/gtest.h>

#include "signing.hpp"

namespace {

class Minisign : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    shared_keys = new TempDir;
    shared_signer = new TestKey(make_key(shared_keys->path(), "signer"));
    shared_other = new TestKey(make_key(shared_keys->path(), "other"));
  }
  static void TearDownTestSuite() {
    delete shared_other;
    delete shared_signer;
    delete shared_keys;
  }

  void SetUp() override { write_file(file(), data); }
  std::filesystem::path file() const { return dir_.path() / "package"; }
  MinisignKey key() const { return read_minisign_key(shared_signer->pubkey).value(); }

  const std::string data = "#!/bin/sh\necho new\n";
  static inline TempDir* shared_keys = nullptr;
  static inline TestKey* shared_signer = nullptr;
  static inline TestKey* shared_other = nullptr;
  TempDir dir_;
};

TEST_F(Minisign, AcceptsPrehashedAndLegacySignaturesOfTheKey) {
  EXPECT_TRUE(verify_minisign(data, sign(*shared_signer, file(), "timestamp:1 file:package"), key()).ok());
  EXPECT_TRUE(verify_minisign(data, sign(*shared_signer, file(), "legacy", true), key()).ok());
}

TEST_F(Minisign, RefusesWhatTheKeyDidNotSign) {
  const auto signature = sign(*shared_signer, file(), "timestamp:1 file:package");
  const auto legacy = sign(*shared_signer, file(), "timestamp:1 file:package", true);
  struct Case {
    const char* what;
    std::string data;
    std::string signature;
    const char* text;
  };
  const Case cases[] = {
      {"changed data", data + "rm -rf ~\n", signature, "the package's signature does not verify"},
      {"changed data, legacy", data + " ", legacy, "the package's signature does not verify"},
      {"another key", data, sign(*shared_other, file(), "timestamp:1 file:package"),
       "the package was signed with another key"},
      {"changed trusted comment", data, with_trusted_comment(signature, "timestamp:2 file:package"),
       "the signature's trusted comment does not verify"},
      {"not Base64", data, "not a signature!", "the signature is not a minisign signature"},
      {"a public key instead", data, shared_signer->pubkey, "the signature is not a minisign signature"},
      {"empty", data, "", "the signature is not a minisign signature"},
  };
  for (const auto& c : cases) {
    const auto verified = verify_minisign(c.data, c.signature, key());
    ASSERT_FALSE(verified.ok()) << c.what;
    EXPECT_EQ(verified.error(), c.text) << c.what;
  }
}

TEST(MinisignKey, RefusesTextsThatAreNotAPublicKeyFile) {
  const std::string bare_line = "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3";
  for (const std::string& text : {std::string(), std::string("RWQf"), bare_line, base64(bare_line),
                                  base64("untrusted comment: x\nRWQf6LRCGA9i\n"), base64("untrusted comment: x\n\n")}) {
    EXPECT_FALSE(read_minisign_key(text).ok()) << text;
  }
  EXPECT_TRUE(read_minisign_key(base64("untrusted comment: minisign public key\n" + bare_line + "\n")).ok());
}

}  // namespace
