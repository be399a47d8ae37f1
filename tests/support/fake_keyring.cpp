/*
 * Serves each credential call from the in-memory store after recording it and, when asked,
 * delaying or holding it. Each of the five calls runs noise, a Running guard, its set delay, then
 * pass, which records it and holds it while its account and kind are held. Reads ask the store
 * before pass and changes ask it after, so a change released with a refusal never lands.
 */
#include "fake_keyring.hpp"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <utility>

#include "eventually.hpp"

namespace {

// Unset or unreadable text gives 0; a negative value also turns the noise off.
int noise_ms() {
  const char* set = std::getenv("QUORVEL_FAKE_KEYRING_NOISE_MS");
  return set ? std::atoi(set) : 0;
}

// A random wait of up to the noise's bound; none when the noise is off.
void noise() {
  // Read once, at the first call; a later change to the variable in the same run has no effect.
  static const int most = noise_ms();
  if (most <= 0) return;
  // One generator a thread: the line's thread and the test's draw at once.
  thread_local std::minstd_rand random{std::random_device{}()};
  std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution(0, most)(random)));
}

}  // namespace

// A held read has found its answer already: what it hands over is what the store held
// when it was asked, as a keyring's answer to a search made before a change.
Result<std::optional<std::string>> FakeKeyring::read(const std::string& account_id) {
  noise();
  // The guard stays alive through the delay and any hold, so held calls count toward most_at_once.
  const Running running(*this);
  wait_out(KeyringCall::read, account_id);
  auto found = inner.read(account_id);
  if (auto refused = pass(KeyringCall::read, account_id)) return error(*refused);
  return found;
}

Result<std::optional<std::string>> FakeKeyring::look(const std::string& account_id) {
  noise();
  const Running running(*this);
  wait_out(KeyringCall::look, account_id);
  Result<std::optional<std::string>> found = inner.look(account_id);
  // A locked entry answers the locked refusal whatever the store holds.
  if (auto locked = locked_entry(account_id)) found = std::move(*locked);
  if (auto refused = pass(KeyringCall::look, account_id)) return error(*refused);
  return found;
}

Status FakeKeyring::write(const std::string& account_id, const std::string& token) {
  noise();
  const Running running(*this);
  wait_out(KeyringCall::write, account_id);
  // Refused before the store is touched: a write released with a refusal leaves the entry as it
  // was.
  if (auto refused = pass(KeyringCall::write, account_id)) return error(*refused);
  return inner.write(account_id, token);
}

Status FakeKeyring::remove(const std::string& account_id) {
  noise();
  const Running running(*this);
  wait_out(KeyringCall::remove, account_id);
  if (auto refused = pass(KeyringCall::remove, account_id)) return error(*refused);
  return inner.remove(account_id);
}

Status FakeKeyring::remove_unlocked(const std::string& account_id) {
  noise();
  const Running running(*this);
  wait_out(KeyringCall::remove_unlocked, account_id);
  if (auto refused = pass(KeyringCall::remove_unlocked, account_id)) return error(*refused);
  // A locked entry is answered with the locked refusal and left in the store, unless a released
  // refusal came first.
  if (auto locked = locked_entry(account_id)) return std::move(*locked);
  return inner.remove_unlocked(account_id);
}

void FakeKeyring::refuse(CredentialRefusals refusals) {
  inner.refuse(std::move(refusals));
  noise();
}

void FakeKeyring::lock_entries(std::set<std::string> account_ids) {
  {
    const std::lock_guard lock(mutex_);
    locked_entries_ = std::move(account_ids);
  }
  noise();
}

void FakeKeyring::slow_down(const std::string& account_id, KeyringCall kind, std::chrono::milliseconds delay) {
  {
    const std::lock_guard lock(mutex_);
    delays_[{account_id, kind}] = delay;
  }
  noise();
}

void FakeKeyring::wait_out(KeyringCall kind, const std::string& account_id) {
  std::chrono::milliseconds delay{0};
  {
    const std::lock_guard lock(mutex_);
    const auto found = delays_.find({account_id, kind});
    if (found != delays_.end()) delay = found->second;
  }
  std::this_thread::sleep_for(delay);
}

std::optional<Error> FakeKeyring::locked_entry(const std::string& account_id) const {
  const std::lock_guard lock(mutex_);
  if (!locked_entries_.contains(account_id)) return std::nullopt;
  return error(MemoryCredentialStore::locked_refusal);
}

FakeKeyring::Running::Running(FakeKeyring& keyring) : keyring(keyring) {
  const std::lock_guard lock(keyring.mutex_);
  // Three calls inside at once leave most_running_ at least 3 after they end.
  keyring.most_running_ = std::max(keyring.most_running_, ++keyring.running_);
}

FakeKeyring::Running::~Running() {
  const std::lock_guard lock(keyring.mutex_);
  --keyring.running_;
}

std::size_t FakeKeyring::most_at_once() const {
  const std::lock_guard lock(mutex_);
  return most_running_;
}

void FakeKeyring::hold(std::string account_id, std::set<KeyringCall> kinds) {
  {
    const std::lock_guard lock(mutex_);
    held_account_ = std::move(account_id);
    held_kinds_ = std::move(kinds);
  }
  noise();
}

bool FakeKeyring::wait_for_held(std::size_t count) {
  std::unique_lock lock(mutex_);
  // Counts calls held at the same moment, not held in total; after hang_bound (60 seconds) it
  // gives false.
  return changed_.wait_for(lock, hang_bound, [&] { return holding_ >= count; });
}

void FakeKeyring::release(std::optional<std::string> refusal) {
  {
    const std::lock_guard lock(mutex_);
    held_account_.reset();
    held_kinds_.clear();
    refusal_ = std::move(refusal);
    // Calls held before this see a new round and go on; later calls are not held.
    ++round_;
    changed_.notify_all();
  }
  noise();
}

std::vector<RecordedCall> FakeKeyring::calls() const {
  const std::lock_guard lock(mutex_);
  return calls_;
}

std::size_t FakeKeyring::count(KeyringCall kind) const {
  const std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(calls_.begin(), calls_.end(), [&](const RecordedCall& call) { return call.kind == kind; }));
}

std::size_t FakeKeyring::may_prompt() const {
  const std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(calls_.begin(), calls_.end(), [](const RecordedCall& call) {
    return call.kind != KeyringCall::look && call.kind != KeyringCall::remove_unlocked;
  }));
}

std::optional<std::string> FakeKeyring::pass(KeyringCall kind, const std::string& account_id) {
  std::unique_lock lock(mutex_);
  calls_.push_back({kind, account_id, std::this_thread::get_id()});
  // An empty held_account_ never equals an id, so with nothing held every call passes straight
  // through with no refusal.
  if (held_account_ != account_id || !held_kinds_.contains(kind)) return std::nullopt;
  const std::size_t round = round_;
  ++holding_;
  changed_.notify_all();
  // The predicate ignores spurious wake-ups and the notify from another held call; only a release
  // bumps round_.
  changed_.wait(lock, [&] { return round_ != round; });
  --holding_;
  // Each call held in the round gets the same release text; a release without text gives them
  // none.
  return refusal_;
}
