#pragma once
// Private keys made for the tests with OpenSSL, and a check of signed tokens against
// OpenSSL's own verifier.
#include <string>
#include <string_view>

struct PemKeys {
  std::string pkcs8_pem;        // "PRIVATE KEY"
  std::string traditional_pem;  // "EC PRIVATE KEY" (SEC1) or "RSA PRIVATE KEY" (PKCS#1)
  std::string public_pem;
  std::string encrypted_pem;  // "ENCRYPTED PRIVATE KEY", passphrase "secret"
};

// Made once per test run (RSA generation is slow).
const PemKeys& ec_p256_key();
const PemKeys& rsa_2048_key();
// Fresh keys, for tests that need a key of their own.
PemKeys make_ec_key(const char* curve);
PemKeys make_rsa_key();

std::string base64url_decode(std::string_view text);
// The decoded header, claims or signature of a compact token (part 0, 1 or 2).
std::string jwt_part(std::string_view token, int index);
// True when the token's signature verifies with the public key; ES256 tokens carry the
// raw 64-byte r||s, which is turned back into DER for OpenSSL.
bool jwt_verifies(std::string_view token, const std::string& public_pem);
