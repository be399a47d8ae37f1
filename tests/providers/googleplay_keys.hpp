#pragma once
// Service-account key files for the Google Play tests, and the empty access-token cache each starts from.
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "fixtures.hpp"
#include "providers/googleplay.hpp"

// The documented key file with this address and private key, and the token endpoint when
// given (none: the key names none).
inline std::string key_file(const std::string& email, const std::string& private_key,
                            std::optional<std::string> token_uri = std::nullopt) {
  auto key = ordered_json::parse(read_fixture("googleplay/service_account.json"));
  key["client_email"] = email;
  key["private_key"] = private_key;
  if (token_uri) key["token_uri"] = *token_uri;
  else key.erase("token_uri");
  return key.dump(2);
}

// A service account's address; `suffix` tells one account of a test from another.
inline std::string service_email(std::string_view suffix = "") {
  return "quorvel-test" + std::string(suffix) + "@example-project.iam.gserviceaccount.com";
}

// The process keeps its access tokens for the whole run: a test forgets them as it begins
// and as it ends, so it sees none of another test's.
struct FreshAccessTokens {
  FreshAccessTokens() { googleplay::forget_access_tokens(); }
  ~FreshAccessTokens() { googleplay::forget_access_tokens(); }
  FreshAccessTokens(const FreshAccessTokens&) = delete;
  FreshAccessTokens& operator=(const FreshAccessTokens&) = delete;
};
