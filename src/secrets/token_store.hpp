#pragma once
// API tokens: the credential store with an in-memory cache in front of it. One
// TokenStore per process (the token cache); it never writes a token anywhere else.
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "platform/credential_store.hpp"

class TokenStore {
 public:
  explicit TokenStore(CredentialStore& store) : store_(store) {}

  // The account's token, none when it has none, or the store's error text.
  Result<std::optional<std::string>> read_secret(const std::string& account_id);
  Status store_secret(const std::string& account_id, const std::string& token);
  Status delete_secret(const std::string& account_id);

 private:
  CredentialStore& store_;
  std::mutex mutex_;
  std::map<std::string, std::string> cache_;
};
