#pragma once
// The one keyring of the core's tests: the in-memory store behind it, every call recorded,
// and the calls of a chosen account and kind held until the test lets them go, as a keyring
// holds them while its password prompt stays open. Held calls are let go when a fatal
// assertion fails, so the test fails instead of hanging.
//
// QUORVEL_FAKE_KEYRING_NOISE_MS=N (unset or 0: off) has it wait a random 0..N ms before it
// serves each call and after each change a test makes through it, so that the line's calls
// land at every point between a test's steps: a test that depends on a moment fails.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "let_go_on_failure.hpp"
#include "secrets/memory_credential_store.hpp"

// `look` and `remove_unlocked` ask the user nothing; the others may bring a password prompt.
enum class KeyringCall { read, look, write, remove, remove_unlocked };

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
  Status remove_unlocked(const std::string& account_id) override;
  std::optional<Error> locked_answer(const Error& refusal) const override { return inner.locked_answer(refusal); }
  bool unlocked_since_refusal() override { return inner.unlocked_since_refusal(); }
  bool refusal_turned_down() override { return inner.refusal_turned_down(); }

  // Later calls fail as `refusals` says (held ones once they are let go).
  void refuse(CredentialRefusals refusals);
  // The entries of these accounts stand in a locked collection beside open ones: the calls
  // that unlock nothing answer the locked refusal for them and leave them.
  void lock_entries(std::set<std::string> account_ids);
  // From now on, calls of `kind` for the account ask the store only after `delay`, as a
  // busy keyring does.
  void slow_down(const std::string& account_id, KeyringCall kind, std::chrono::milliseconds delay);
  // From now on, calls of `kinds` for the account wait until release().
  void hold(std::string account_id, std::set<KeyringCall> kinds);
  // Waits until `count` calls are held at once; false only when that never happens.
  bool wait_for_held(std::size_t count = 1);
  // Stops holding and lets the held calls go on; with a text, each of them fails with it.
  void release(std::optional<std::string> refusal = std::nullopt);

  std::vector<RecordedCall> calls() const;
  std::size_t count(KeyringCall kind) const;
  // The calls that may bring a password prompt: all but those that unlock nothing.
  std::size_t may_prompt() const;
  // The most calls that were running at one time.
  std::size_t most_at_once() const;

  // The store's entries, reached without a recorded call.
  MemoryCredentialStore inner;

 private:
  // Records the call and holds it when it should; the refusal it was let go with, if any.
  std::optional<std::string> pass(KeyringCall kind, const std::string& account_id);
  // Waits out the delay set for the call, if any.
  void wait_out(KeyringCall kind, const std::string& account_id);
  // For the calls that unlock nothing: the locked refusal for an entry in a locked collection.
  std::optional<Error> locked_entry(const std::string& account_id) const;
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
  std::set<std::string> locked_entries_;
  std::map<std::pair<std::string, KeyringCall>, std::chrono::milliseconds> delays_;
  // Last, so that it ends before what it lets go of.
  LetGoOnFailure let_go_{[this] { release(); }};
};
