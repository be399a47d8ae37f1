#include "providers/jwt.hpp"

#include <gtest/gtest.h>

#include "jwt_keys.hpp"

namespace {

ordered_json header(const char* alg) { return ordered_json{{"typ", "JWT"}, {"alg", alg}, {"kid", "K1"}}; }
ordered_json claims() {
  return ordered_json{{"iss", "issuer"}, {"iat", 1700000000}, {"exp", 1700000600}, {"aud", "audience"}};
}

TEST(Jwt, Es256TokenVerifiesWithThePublicKeyAndKeepsTheKeyOrder) {
  const auto key = read_es256_key(ec_p256_key().pkcs8_pem);
  ASSERT_TRUE(key) << key.error();
  const auto token = sign_jwt(*key, header("ES256"), claims());
  ASSERT_TRUE(token) << token.error();
  EXPECT_EQ(jwt_part(*token, 0), R"({"typ":"JWT","alg":"ES256","kid":"K1"})");
  EXPECT_EQ(jwt_part(*token, 1), R"({"iss":"issuer","iat":1700000000,"exp":1700000600,"aud":"audience"})");
  EXPECT_EQ(token->find('='), std::string::npos);
  EXPECT_TRUE(jwt_verifies(*token, ec_p256_key().public_pem));
}

// About one signature in 128 has an r or s below 2^248, whose DER form is shorter; such
// signatures must still come out as 64 bytes, zero-padded, and verify.
TEST(Jwt, Es256SignaturesAreAlwaysTheRaw64Bytes) {
  const auto key = read_es256_key(ec_p256_key().pkcs8_pem);
  ASSERT_TRUE(key);
  for (int i = 0; i < 600; ++i) {
    auto with_nonce = claims();
    with_nonce["iat"] = i;
    const auto token = sign_jwt(*key, header("ES256"), with_nonce);
    ASSERT_TRUE(token);
    ASSERT_EQ(jwt_part(*token, 2).size(), 64u);
    ASSERT_TRUE(jwt_verifies(*token, ec_p256_key().public_pem)) << *token;
  }
}

TEST(Jwt, Rs256TokenVerifiesFromPkcs1AndPkcs8) {
  for (const auto* pem : {&rsa_2048_key().pkcs8_pem, &rsa_2048_key().traditional_pem}) {
    const auto key = read_rs256_key(*pem);
    ASSERT_TRUE(key) << key.error();
    const auto token = sign_jwt(*key, ordered_json{{"typ", "JWT"}, {"alg", "RS256"}}, claims());
    ASSERT_TRUE(token);
    EXPECT_EQ(jwt_part(*token, 0), R"({"typ":"JWT","alg":"RS256"})");
    EXPECT_EQ(jwt_part(*token, 2).size(), 256u);
    EXPECT_TRUE(jwt_verifies(*token, rsa_2048_key().public_pem));
  }
}

TEST(Jwt, ASignatureDoesNotVerifyWithAnotherKey) {
  const auto key = read_es256_key(ec_p256_key().pkcs8_pem);
  ASSERT_TRUE(key);
  const auto token = sign_jwt(*key, header("ES256"), claims());
  ASSERT_TRUE(token);
  EXPECT_FALSE(jwt_verifies(*token, make_ec_key("P-256").public_pem));
}

struct KeyCase {
  const char* name;
  std::string pem;
  bool es256;
  bool rs256;
};

TEST(Jwt, ReadsOnlyTheKeyFormsEachAlgorithmTakes) {
  const auto& ec = ec_p256_key();
  const auto& rsa = rsa_2048_key();
  const std::vector<KeyCase> cases = {
      {"EC P-256 PKCS#8", ec.pkcs8_pem, true, false},
      {"EC P-256 SEC1", ec.traditional_pem, false, false},
      {"EC P-384 PKCS#8", make_ec_key("P-384").pkcs8_pem, false, false},
      {"EC encrypted", ec.encrypted_pem, false, false},
      {"EC public key", ec.public_pem, false, false},
      {"RSA PKCS#8", rsa.pkcs8_pem, false, true},
      {"RSA PKCS#1", rsa.traditional_pem, false, true},
      {"RSA encrypted", rsa.encrypted_pem, false, false},
      {"RSA public key", rsa.public_pem, false, false},
      {"empty PEM body", "-----BEGIN PRIVATE KEY-----\n\n-----END PRIVATE KEY-----\n", false, false},
      {"not PEM", "hello", false, false},
      {"empty", "", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_es256_key(c.pem).ok(), c.es256) << c.name;
    EXPECT_EQ(read_rs256_key(c.pem).ok(), c.rs256) << c.name;
  }
}

TEST(Jwt, Base64UrlIsUnpaddedWithTheUrlAlphabet) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {"\xfb\xff", "-_8"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(base64url(in), out) << in;
}

}  // namespace
