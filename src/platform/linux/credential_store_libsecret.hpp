#pragma once
// Tokens in the desktop's Secret Service (GNOME Keyring, KWallet, KeePassXC): one item per
// account in the default collection, found by its target name "{account id}.quorvel".
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/credential_store.hpp"
#include "platform/linux/keyring_fault.hpp"
#include "platform/linux/secret_service_gdbus.hpp"

struct KeyringAttempt;

// Safe to call from several threads at once. A call waits on a password or confirmation
// prompt as long as the user takes, but ends as soon as the service leaves the bus.
class LibsecretCredentialStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> read(const std::string& account_id) override;
  Result<std::optional<std::string>> look(const std::string& account_id) override;
  Status write(const std::string& account_id, const std::string& token) override;
  Status remove(const std::string& account_id) override;
  Status remove_unlocked(const std::string& account_id) override;
  // A locked keyring, a password prompt the user cancelled, an access the keyring refused, or
  // a keyring with nothing open, whose search KeePassXC answers with its unlock dialog.
  std::optional<Error> locked_answer(const Error& refusal) const override;
  // Every collection that held a locked match of the last refusal reads unlocked now.
  bool unlocked_since_refusal() override;
  bool refusal_turned_down() override;

 private:
  // The service, opened again once another process owns its bus name, or with a new
  // session when `renew`.
  Result<SecretServiceLink> link(bool renew);
  // Runs `call` on the service; when the service no longer honours the session, once more
  // on a new one.
  template <class T>
  Result<T> with_session(const std::function<Result<T>(SecretServiceCalls&)>& call);
  // Runs `body` for the account, unlocking only where `may_unlock`; a cancelled prompt ends
  // it with `when_cancelled`.
  template <class T>
  Result<T> attempt(const std::string& account_id, bool may_unlock, KeyringFault when_cancelled,
                    const std::function<Result<T>(KeyringAttempt&)>& body);
  // The collections (object paths) whose lock made the call refuse.
  void note_refused(std::vector<std::string> collections);
  // A refused call, and whether it showed a prompt.
  void note_turned_down(bool prompted);

  std::mutex guard_;
  SecretServiceLink link_;
  std::vector<std::string> refused_;
  bool turned_down_ = false;
};
