#pragma once
// API tokens: the credential store with an in-memory cache in front of it. One
// TokenStore per process (the token cache); it never writes a token anywhere else.
//
// A keyring call can wait for as long as the user leaves a password prompt open, so no
// lock is held across one: a pending write for one account holds up no read, and no
// write of another account. Writes and deletions of one account run one at a time, so
// the cache ends as the store does.
#include <condition_variable>
#include <cstdint>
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
  // kept in memory unless a write or deletion of the account began meanwhile; "none" is not
  // kept, so a token stored by another program is seen next time.
  Result<std::optional<std::string>> read_secret(const std::string& account_id);
  // Writes the credential store first, then the cache; a refused write leaves both alone.
  Status store_secret(const std::string& account_id, const std::string& token);
  // Forgets the cached token first, then deletes the credential; a missing one is no error.
  Status delete_secret(const std::string& account_id);

 private:
  // The writes and deletions of one account: how many began, and whether one runs now.
  struct Changes {
    std::uint64_t begun = 0;
    bool running = false;
  };

  // Waits for the account's running change to end, then marks a new one as running.
  void begin_change(std::unique_lock<std::mutex>& lock, const std::string& account_id);
  void end_change(const std::string& account_id);
  Changes changes_of(const std::string& account_id) const;

  CredentialStore& store_;
  // Guards the maps only, never a call of the store.
  std::mutex mutex_;
  std::condition_variable change_ended_;
  std::map<std::string, std::string> cache_;
  std::map<std::string, Changes> changes_;
};

// Reads the token of every account a service names into the cache, on `blocking` (an
// executor of the blocking pool), and waits for it. Gives the error texts of the reads that
// failed, each once; the checks that need those tokens meet the failures themselves.
asio::awaitable<std::set<std::string>> prefetch_tokens(TokenStore& tokens, const Config& config,
                                                       asio::any_io_executor blocking);
