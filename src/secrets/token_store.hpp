#pragma once
// API tokens: the credential store with an in-memory cache in front of it. One
// TokenStore per process (the token cache); it never writes a token anywhere else.
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "common/result.hpp"
#include "config/model.hpp"
#include "platform/credential_store.hpp"

class TokenStore {
 public:
  explicit TokenStore(CredentialStore& store) : store_(store) {}

  // The account's token, none when it has none, or the store's error text. A token found is
  // kept in memory; "none" is not, so a token stored by another program is seen next time.
  Result<std::optional<std::string>> read_secret(const std::string& account_id);
  // Writes the credential store first, then the cache; a refused write leaves both alone.
  Status store_secret(const std::string& account_id, const std::string& token);
  // Forgets the cached token first, then deletes the credential; a missing one is no error.
  Status delete_secret(const std::string& account_id);

 private:
  CredentialStore& store_;
  std::mutex mutex_;
  std::map<std::string, std::string> cache_;
};

// Reads the token of every account a service names into the cache, on `blocking` (an
// executor of the blocking pool), and waits for it. Gives the error texts of the reads that
// failed, each once; the checks that need those tokens meet the failures themselves.
asio::awaitable<std::set<std::string>> prefetch_tokens(TokenStore& tokens, const Config& config,
                                                       asio::any_io_executor blocking);
