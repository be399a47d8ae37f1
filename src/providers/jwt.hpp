#pragma once
// A small JSON Web Token signer: ES256 with an EC P-256 key, RS256 with an RSA key, both
// read from PEM text. Header and claims are written as compact JSON in their own key
// order and the token is the JWS compact form with unpadded base64url.
#include <memory>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"

struct evp_pkey_st;

enum class JwtAlgorithm { es256, rs256 };

// A private key ready to sign with one algorithm.
class SigningKey {
 public:
  JwtAlgorithm algorithm() const { return algorithm_; }

 private:
  struct Free {
    void operator()(evp_pkey_st* key) const;
  };
  SigningKey(evp_pkey_st* key, JwtAlgorithm algorithm) : key_(key), algorithm_(algorithm) {}
  friend Result<SigningKey> read_es256_key(std::string_view pem);
  friend Result<SigningKey> read_rs256_key(std::string_view pem);
  friend Result<std::string> sign_jwt(const SigningKey& key, const ordered_json& header, const ordered_json& claims);

  std::unique_ptr<evp_pkey_st, Free> key_;
  JwtAlgorithm algorithm_;
};

// An EC private key on P-256 in PKCS#8 PEM ("PRIVATE KEY"); nothing else.
Result<SigningKey> read_es256_key(std::string_view pem);
// An RSA private key in PKCS#1 ("RSA PRIVATE KEY") or PKCS#8 ("PRIVATE KEY") PEM.
Result<SigningKey> read_rs256_key(std::string_view pem);

// header.claims.signature; the signature of ES256 is the raw 64-byte r||s.
Result<std::string> sign_jwt(const SigningKey& key, const ordered_json& header, const ordered_json& claims);

std::string base64url(std::string_view bytes);
