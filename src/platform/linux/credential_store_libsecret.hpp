#pragma once
// Tokens in the desktop's Secret Service (GNOME Keyring, KWallet, KeePassXC) through
// libsecret: one item per account in the default collection, found by its target name
// "{account id}.quorvel".
#include "platform/credential_store.hpp"

class LibsecretCredentialStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> read(const std::string& account_id) override;
  Status write(const std::string& account_id, const std::string& token) override;
  Status remove(const std::string& account_id) override;
};
