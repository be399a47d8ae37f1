#pragma once
// A credential store that lives only in this process: for tests and for the headless test
// host, where no desktop keyring is wanted. It can be told to refuse, as a locked or
// unwilling keyring does.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/credential_store.hpp"

// The text each call fails with; none: that call works.
struct CredentialRefusals {
  std::optional<std::string> read = std::nullopt;
  std::optional<std::string> write = std::nullopt;
  std::optional<std::string> remove = std::nullopt;
  // Whether a refusal follows a prompt the user turned down, or the store answered it
  // without asking.
  bool turned_down = true;
};

class MemoryCredentialStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> read(const std::string& account_id) override;
  // Nothing here is ever locked but by a refusal: the same as read.
  Result<std::optional<std::string>> look(const std::string& account_id) override { return read(account_id); }
  Status write(const std::string& account_id, const std::string& token) override;
  Status remove(const std::string& account_id) override;
  // The same as remove, for the same reason.
  Status remove_unlocked(const std::string& account_id) override { return remove(account_id); }
  // A refusal with the text `locked_refusal` stands for a keyring left locked.
  std::optional<Error> locked_answer(const Error& refusal) const override;
  // One keyring: a token found in it shows it open.
  bool unlocked_since_refusal() override { return true; }
  bool refusal_turned_down() override;

  static constexpr const char* locked_refusal =
      "Couldn't access platform secure storage: the keyring is locked. Unlock it with its password, then try again.";

  // Later calls fail as `refusals` says; an empty record makes them work again.
  void refuse(CredentialRefusals refusals);

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> entries_;
  CredentialRefusals refusals_;
};
