#pragma once
// API tokens: the credential store with an in-memory cache in front of it. One
// TokenStore per process (the token cache); it never writes a token anywhere else.
//
// The keyring is one resource shared with the whole desktop: one unlock prompt answers for
// every account, and a keyring daemon can jam when several calls wait on one prompt. So
// the store's calls (reads, writes and deletions of every account) take turns on one line,
// in the order they were asked for, on a thread of the line's own; no lock is held across
// a call, and no caller but the commands that change a token waits for one. An account has
// at most one read waiting; later readers join it.
//
// After a call that left the keyring locked (its prompt was cancelled), reads only look:
// they find what is unlocked and ask the user nothing, until the next poll cycle. A write
// that went through, or a token found while that keyring reads unlocked, shows it unlocked
// again; a token from another keyring, always open, does not. Changes asked for before the
// cancel were waiting behind that prompt: they get its answer instead of a prompt each,
// but for a deletion, which deletes what it can without unlocking anything and gets that
// answer only when an item is left locked. A call that answered locked without a prompt
// turned nothing down: the changes asked before it run as asked.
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
  using Clock = std::chrono::steady_clock;

  // `answer_limit`: how long a check waits for a read that has not answered, counted from
  // when that read was asked for. The line's thread shares `store`, so a call still
  // running when the token store ends may finish.
  explicit TokenStore(std::shared_ptr<CredentialStore> store,
                      std::chrono::milliseconds answer_limit = std::chrono::seconds(10));
  // Calls not yet begun are answered that the store has closed, and never reach the
  // credential store; a call still running goes on, and the line ends after it.
  ~TokenStore();
  TokenStore(const TokenStore&) = delete;
  TokenStore& operator=(const TokenStore&) = delete;

  // For the commands: the token from memory, else the answer of the account's waiting
  // read, else of a new one; waits as long as the keyring does. A token found is kept in
  // memory unless a write or deletion of the account was asked for while it ran; "none" is
  // not kept, so a token stored by another program is seen next time. A read that has not
  // answered within the limit, while the keyring is known to be locked, is waited for no
  // longer: the answer is that the keyring is locked, as the checks say.
  asio::awaitable<TokenRead> read_secret(std::string account_id);

  // The poll cycle's warm-up: lets reads ask the keyring again (one prompt a cycle), then
  // asks for a read of every account in `ids` whose token is not in memory and that has
  // no read waiting, and waits for none of them.
  void start_reads(const std::set<std::string>& ids);
  // For a cycle's checks: the token from memory, else the answer of the account's latest
  // read (a read that ended is not asked again before the next warm-up, so a prompt the
  // user dismissed comes back at most once a cycle). When that read has not answered within
  // the limit: that the keyring is locked if it is known to be (the user cancelled a prompt
  // after the limit, and the warm-up brought another), else none.
  asio::awaitable<std::optional<TokenRead>> checked_token(std::string account_id);
  // The error texts of the latest reads of `ids` that failed, each once.
  std::set<std::string> read_failures(const std::set<std::string>& ids) const;

  // Writes the credential store first, then the cache; a refused write leaves both alone.
  // Waits for its turn on the line and for the call. `asked`: when the user asked for the
  // change; one asked before a prompt was cancelled gets the cancel's answer.
  Status store_secret(const std::string& account_id, const std::string& token, Clock::time_point asked = Clock::now());
  // Forgets the cached token first, then deletes the credential; a missing one is no error.
  Status delete_secret(const std::string& account_id, Clock::time_point asked = Clock::now());

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The distinct accounts the services of `config` name.
std::set<std::string> accounts_in_use(const Config& config);
