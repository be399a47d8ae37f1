#pragma once
// A credential store that lives only in this process: for tests and for the headless test
// host, where no desktop keyring is wanted.
#include <map>
#include <mutex>

#include "platform/credential_store.hpp"

class MemoryCredentialStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> read(const std::string& account_id) override;
  Status write(const std::string& account_id, const std::string& token) override;
  Status remove(const std::string& account_id) override;

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> entries_;
};
