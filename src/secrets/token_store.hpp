#pragma once
// API tokens: the credential store with an in-memory cache in front of it. One
// TokenStore per process (the token cache); it never writes a token anywhere else.
//
// The keyring is one resource shared with the whole desktop: one unlock prompt answers for
// every account, and a keyring daemon can jam when several calls wait on one prompt. So
// the store's calls (reads, writes and deletions of every account) take turns on one line,
// in the order they were asked for, on a thread of the line's own; no lock is held across
// a call, and no caller but the commands that change a token waits for one. An account has
// at most one read waiting; later readers join it. After a call that left the keyring
// locked (its prompt was cancelled) reads answer that it is locked without asking again,
// until the next poll cycle or a write or deletion, which the user asked for.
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
  // when that read was asked for.
  explicit TokenStore(CredentialStore& store, std::chrono::milliseconds answer_limit = std::chrono::seconds(10));
  // A call still running goes on; its line ends after it.
  ~TokenStore();
  TokenStore(const TokenStore&) = delete;
  TokenStore& operator=(const TokenStore&) = delete;

  // For the commands: the token from memory, else the answer of the account's waiting
  // read, else of a new one; waits as long as the keyring does. A token found is kept in
  // memory unless a write or deletion of the account was asked for while it ran; "none" is
  // not kept, so a token stored by another program is seen next time. A read that has not
  // answered within the limit, while the last call that ended found the keyring locked, is
  // waited for no longer: the answer is that the keyring is locked, as the checks say.
  asio::awaitable<TokenRead> read_secret(std::string account_id);

  // The poll cycle's warm-up: forgets that the keyring was locked, then asks for a read of
  // every account in `ids` whose token is not in memory and that has no read waiting, and
  // waits for none of them.
  void start_reads(const std::set<std::string>& ids);
  // For a cycle's checks: the token from memory, else the answer of the account's latest
  // read (a read that ended is not asked again before the next warm-up, so a prompt the
  // user dismissed comes back at most once a cycle). When that read has not answered within
  // the limit: that the keyring is locked if the last call that ended found it so (the
  // user cancelled a prompt after the limit, and the warm-up brought another), else none.
  asio::awaitable<std::optional<TokenRead>> checked_token(std::string account_id);
  // The error texts of the latest reads of `ids` that failed, each once.
  std::set<std::string> read_failures(const std::set<std::string>& ids) const;

  // Writes the credential store first, then the cache; a refused write leaves both alone.
  // Waits for its turn on the line and for the call.
  Status store_secret(const std::string& account_id, const std::string& token);
  // Forgets the cached token first, then deletes the credential; a missing one is no error.
  Status delete_secret(const std::string& account_id);

  // Whether `refusal`, an error of the store's, left the keyring locked.
  bool leaves_locked(const Error& refusal) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The distinct accounts the services of `config` name.
std::set<std::string> accounts_in_use(const Config& config);
