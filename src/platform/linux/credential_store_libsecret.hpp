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

// Safe to call from several threads at once. A call waits on a password or confirmation
// prompt as long as the user takes, but ends as soon as the service leaves the bus.
class LibsecretCredentialStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> read(const std::string& account_id) override;
  Result<std::optional<std::string>> look(const std::string& account_id) override;
  Status write(const std::string& account_id, const std::string& token) override;
  Status remove(const std::string& account_id) override;
  Status remove_unlocked(const std::string& account_id) override;
  // A locked keyring, a password prompt the user cancelled, or an access the keyring refused.
  std::optional<Error> locked_answer(const Error& refusal) const override;
  // Every collection that held a locked match of the last refusal reads unlocked now.
  bool unlocked_since_refusal() override;

 private:
  // The service, opened again once another process owns its bus name, or with a new
  // session when `renew`.
  Result<SecretServiceLink> link(bool renew);
  // Runs `call` on the service; when the service no longer honours the session, once more
  // on a new one.
  template <class T>
  Result<T> with_session(const std::function<Result<T>(SecretServiceCalls&)>& call);

  Result<std::optional<std::string>> read_token(SecretServiceCalls& calls, const std::string& account_id,
                                                bool may_unlock);
  Status store_token(SecretServiceCalls& calls, const std::string& account_id, const std::string& token);
  Status create_token(SecretServiceCalls& calls, const std::string& collection, const std::string& account_id,
                      const std::string& token);
  // Deletes the matching items; a locked one is unlocked first when `may_unlock`, else it
  // stays and the keyring is locked.
  Status remove_token(SecretServiceCalls& calls, const std::string& account_id, bool may_unlock);
  // Unlocks, when `may_unlock`, the collections that show no items while locked; one still
  // locked answers `when_locked`.
  Status open_hidden(SecretServiceCalls& calls, bool may_unlock, KeyringFault when_locked);
  // Unlocks `collections`, found locked, with one prompt; one still locked after answers
  // `when_locked`.
  Status unlock_collections(SecretServiceCalls& calls, const ObjectPaths& collections, KeyringFault when_locked);
  // Why the `items` found locked stayed so.
  Error refusal(SecretServiceCalls& calls, const ObjectPaths& items, KeyringFault when_locked);
  // The collections (object paths) whose lock made the call refuse.
  void note_refused(std::vector<std::string> collections);

  std::mutex guard_;
  SecretServiceLink link_;
  std::vector<std::string> refused_;
};
