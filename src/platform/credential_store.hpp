#pragma once
// The operating system's credential store: one token per account id.
#include <optional>
#include <string>

#include "common/result.hpp"

struct CredentialStore {
  virtual ~CredentialStore() = default;
  // The account's token; none when the store holds no entry for it. A locked entry is
  // unlocked first, which may ask the user for a password.
  virtual Result<std::optional<std::string>> read(const std::string& account_id) = 0;
  // As read, without unlocking anything, so without asking the user: a locked entry
  // answers the store's locked refusal.
  virtual Result<std::optional<std::string>> look(const std::string& account_id) = 0;
  // Creates or replaces the account's entry; fails unless the store holds the token after.
  virtual Status write(const std::string& account_id, const std::string& token) = 0;
  // A missing entry counts as success; an entry still there after (the store asked the user
  // to confirm and the user declined) is a failure.
  virtual Status remove(const std::string& account_id) = 0;
  // As remove, without unlocking anything, so without asking the user: the entries that
  // are unlocked go; one left locked answers the store's locked refusal and stays.
  virtual Status remove_unlocked(const std::string& account_id) = 0;
  // What a read is answered while the keyring stays locked after `refusal`, an error one of
  // the calls above returned; none when `refusal` does not leave it locked. A call into a
  // locked keyring brings its password prompt back, so the caller asks again only when the
  // user means to unlock it.
  virtual std::optional<Error> locked_answer(const Error& refusal) const = 0;
  // After a refusal that left a keyring locked: whether that keyring has been unlocked since,
  // seen without unlocking anything. A token found in another keyring says nothing of it.
  virtual bool unlocked_since_refusal() = 0;
  // Whether the last call that was refused showed the user a prompt, which the user turned
  // down. A call that asked nothing (nothing it may unlock could hold the entry) was not: the
  // keyring is as locked as before, and nobody has said no to it.
  virtual bool refusal_turned_down() = 0;
};
