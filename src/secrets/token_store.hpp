#pragma once
// API tokens: the credential store with an in-memory cache in front of it. One
// TokenStore per process (the token cache); it never writes a token anywhere else.
//
// A keyring call can wait for as long as the user leaves a password prompt open (a locked
// keyring asks for its password on a read too), so no lock is held across one and every
// read runs on a thread of its own: a waiting read of one account holds up nothing but
// those who want that account's token. An account has at most one read at a time; later
// readers join it, so one prompt serves them all. Writes and deletions of one account run
// one at a time, in the order they were asked for, so the cache ends as the store does.
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <asio/awaitable.hpp>

#include "common/result.hpp"
#include "config/model.hpp"
#include "platform/credential_store.hpp"

// The account's token, none when it has none, or the store's error text.
using TokenRead = Result<std::optional<std::string>>;

class TokenStore {
 public:
  // `answer_limit`: how long a check waits for a read that has not answered, counted from
  // the start of that read.
  explicit TokenStore(CredentialStore& store, std::chrono::milliseconds answer_limit = std::chrono::seconds(10));

  // For the commands: the token from memory, else the answer of the account's read that
  // runs, else of a new one; waits as long as the keyring does. A token found is kept in
  // memory unless a write or deletion of the account overlapped the read; "none" is not
  // kept, so a token stored by another program is seen next time.
  asio::awaitable<TokenRead> read_secret(std::string account_id);

  // The poll cycle's warm-up: starts a read of every account in `ids` whose token is not
  // in memory and that has no read running, and waits for none of them.
  void start_reads(const std::set<std::string>& ids);
  // For a cycle's checks: the token from memory, else the answer of the account's latest
  // read (a read that ended is not asked again before the next warm-up, so a prompt the
  // user dismissed comes back at most once a cycle). None when that read has not answered
  // within the limit.
  asio::awaitable<std::optional<TokenRead>> checked_token(std::string account_id);
  // The error texts of the latest reads of `ids` that failed, each once.
  std::set<std::string> read_failures(const std::set<std::string>& ids) const;

  // Writes the credential store first, then the cache; a refused write leaves both alone.
  Status store_secret(const std::string& account_id, const std::string& token);
  // Forgets the cached token first, then deletes the credential; a missing one is no error.
  Status delete_secret(const std::string& account_id);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The distinct accounts the services of `config` name.
std::set<std::string> accounts_in_use(const Config& config);
