#pragma once
// Verification of minisign signatures with libsodium.
//
// Keys and signatures travel as the Base64 text of a whole minisign file: a public-key
// file ("untrusted comment: …" and the key line) or a signature file (untrusted comment,
// signature line, "trusted comment: …" and the global signature line).
#include <array>
#include <cstdint>
#include <string_view>

#include "common/result.hpp"

struct MinisignKey {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 32> key{};
};

Result<MinisignKey> read_minisign_key(std::string_view base64_key_file);

// Checks that `data` was signed by `key`: the signature over the data ("ED": over its
// BLAKE2b-512 hash; legacy "Ed": over the data itself), and the global signature over
// the signature and the trusted comment, so the comment cannot be swapped either.
Status verify_minisign(std::string_view data, std::string_view base64_signature_file, const MinisignKey& key);
