#pragma once
// Tokens in the desktop's Secret Service (GNOME Keyring, KWallet, KeePassXC) through
// libsecret: one item per account in the default collection, found by its target name
// "{account id}.quorvel".
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/credential_store.hpp"

typedef struct _GError GError;
typedef struct _SecretService SecretService;
typedef struct _GHashTable GHashTable;

// What kept the Secret Service from answering, as far as the user can act on it.
enum class KeyringFault {
  no_service,          // nothing on the session bus serves org.freedesktop.secrets
  no_default_keyring,  // the service has no default collection to store into
  missing_object,      // the item or collection a call named is not there (any more)
  locked,              // the keyring that holds the token is locked
  prompt_dismissed,    // the service asked for a password and the user cancelled
  deletion_declined,   // the service asked to confirm a deletion and the user cancelled
  write_declined,      // the service asked to confirm a write and the user cancelled
  service_gone,        // the service left the bus before it answered
  unreachable,         // no session bus, another D-Bus failure
  refused,             // the service answered with an error of its own
};

KeyringFault keyring_fault(const GError& failure);
// As keyring_fault, for a call that stores into the default collection: a missing object
// there is that collection.
KeyringFault store_fault(const GError& failure);
// The text the user sees: a sentence saying what to do where there is one, else the
// storage prefix with the service's own `message`.
std::string keyring_fault_text(KeyringFault fault, std::string_view message);

// Safe to call from several threads at once. A call waits on a password or confirmation
// prompt as long as the user takes, but ends as soon as the service leaves the bus.
class LibsecretCredentialStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> read(const std::string& account_id) override;
  Result<std::optional<std::string>> look(const std::string& account_id) override;
  Status write(const std::string& account_id, const std::string& token) override;
  Status remove(const std::string& account_id) override;
  Status remove_unlocked(const std::string& account_id) override;
  // A locked keyring, or a password prompt the user cancelled.
  std::optional<Error> locked_answer(const Error& refusal) const override;
  // Every collection that held a locked match of the last refusal reads unlocked now.
  bool unlocked_since_refusal() override;

 private:
  // The connection to the service, opened again once another process owns its bus name.
  Result<std::shared_ptr<SecretService>> service();
  // Deletes the matching items; a locked one is unlocked first when `may_unlock`, else it
  // stays and the keyring is locked.
  Status remove_token(const std::string& account_id, bool may_unlock);
  Status remove_matches(SecretService* service, GHashTable* attributes, bool may_unlock);
  // The collections (object paths) whose lock made the call refuse.
  void note_refused(std::vector<std::string> collections);

  std::mutex guard_;
  std::shared_ptr<SecretService> service_;
  std::string owner_;  // the unique bus name that answered when service_ was opened
  std::vector<std::string> refused_;
};
