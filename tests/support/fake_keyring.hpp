#pragma once
// The one keyring of the core's tests: the in-memory store behind it, every call recorded,
// and the calls of a chosen account and kind held until the test lets them go, as a keyring
// holds them while its password prompt stays open.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "secrets/memory_credential_store.hpp"

// `look`: a read that asks the user nothing, where the others may bring a password prompt.
enum class KeyringCall { read, look, write, remove };

struct RecordedCall {
  KeyringCall kind;
  std::string account_id;
  std::thread::id thread;
};

class FakeKeyring final : public CredentialStore {
 public:
  Result<std::optional<std::string>> read(const std::string& account_id) override;
  Result<std::optional<std::string>> look(const std::string& account_id) override;
  Status write(const std::string& account_id, const std::string& token) override;
  Status remove(const std::string& account_id) override;
  std::optional<Error> locked_answer(const Error& refusal) const override { return inner.locked_answer(refusal); }
  bool unlocked_since_refusal() override { return inner.unlocked_since_refusal(); }

  // Later calls fail as `refusals` says (held ones once they are let go).
  void refuse(CredentialRefusals refusals) { inner.refuse(std::move(refusals)); }
  // From now on, calls of `kinds` for the account wait until release().
  void hold(std::string account_id, std::set<KeyringCall> kinds);
  // Waits until `count` calls are held at once; false only when that never happens.
  bool wait_for_held(std::size_t count = 1);
  // Stops holding and lets the held calls go on; with a text, each of them fails with it.
  void release(std::optional<std::string> refusal = std::nullopt);

  std::vector<RecordedCall> calls() const;
  std::size_t count(KeyringCall kind) const;
  // The calls that may bring a password prompt: all but looks.
  std::size_t may_prompt() const;
  // The most calls that were running at one time.
  std::size_t most_at_once() const;

  // The store's entries, reached without a recorded call.
  MemoryCredentialStore inner;

 private:
  // Records the call and holds it when it should; the refusal it was let go with, if any.
  std::optional<std::string> pass(KeyringCall kind, const std::string& account_id);
  // Counts the calls running from its making to its end.
  struct Running {
    explicit Running(FakeKeyring& keyring);
    ~Running();
    FakeKeyring& keyring;
  };

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RecordedCall> calls_;
  std::optional<std::string> held_account_;
  std::set<KeyringCall> held_kinds_;
  std::size_t holding_ = 0;
  // Bumped by each release: a held call goes on once the round it was held in has ended.
  std::size_t round_ = 0;
  std::optional<std::string> refusal_;
  std::size_t running_ = 0;
  std::size_t most_running_ = 0;
};
