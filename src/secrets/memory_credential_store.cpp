#include "secrets/memory_credential_store.hpp"

Result<std::optional<std::string>> MemoryCredentialStore::read(const std::string& account_id) {
  const std::lock_guard lock(mutex_);
  if (refusals_.read) return error(*refusals_.read);
  const auto found = entries_.find(account_id);
  if (found == entries_.end()) return std::optional<std::string>();
  return std::optional(found->second);
}

Status MemoryCredentialStore::write(const std::string& account_id, const std::string& token) {
  const std::lock_guard lock(mutex_);
  if (refusals_.write) return error(*refusals_.write);
  entries_.insert_or_assign(account_id, token);
  return done();
}

Status MemoryCredentialStore::remove(const std::string& account_id) {
  const std::lock_guard lock(mutex_);
  if (refusals_.remove) return error(*refusals_.remove);
  entries_.erase(account_id);
  return done();
}

std::optional<Error> MemoryCredentialStore::locked_answer(const Error& refusal) const {
  if (refusal.text != locked_refusal) return std::nullopt;
  return refusal;
}

bool MemoryCredentialStore::refusal_turned_down() {
  const std::lock_guard lock(mutex_);
  return refusals_.turned_down;
}

void MemoryCredentialStore::refuse(CredentialRefusals refusals) {
  const std::lock_guard lock(mutex_);
  refusals_ = std::move(refusals);
}
