#include "fake_keyring.hpp"

#include <algorithm>
#include <utility>

#include "eventually.hpp"

// A held read has found its answer already: what it hands over is what the store held
// when it was asked, as a keyring's answer to a search made before a change.
Result<std::optional<std::string>> FakeKeyring::read(const std::string& account_id) {
  const Running running(*this);
  auto found = inner.read(account_id);
  if (auto refused = pass(KeyringCall::read, account_id)) return error(*refused);
  return found;
}

Result<std::optional<std::string>> FakeKeyring::look(const std::string& account_id) {
  const Running running(*this);
  auto found = inner.look(account_id);
  if (auto refused = pass(KeyringCall::look, account_id)) return error(*refused);
  return found;
}

Status FakeKeyring::write(const std::string& account_id, const std::string& token) {
  const Running running(*this);
  if (auto refused = pass(KeyringCall::write, account_id)) return error(*refused);
  return inner.write(account_id, token);
}

Status FakeKeyring::remove(const std::string& account_id) {
  const Running running(*this);
  if (auto refused = pass(KeyringCall::remove, account_id)) return error(*refused);
  return inner.remove(account_id);
}

FakeKeyring::Running::Running(FakeKeyring& keyring) : keyring(keyring) {
  const std::lock_guard lock(keyring.mutex_);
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
  const std::lock_guard lock(mutex_);
  held_account_ = std::move(account_id);
  held_kinds_ = std::move(kinds);
}

bool FakeKeyring::wait_for_held(std::size_t count) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, hang_bound, [&] { return holding_ >= count; });
}

void FakeKeyring::release(std::optional<std::string> refusal) {
  const std::lock_guard lock(mutex_);
  held_account_.reset();
  held_kinds_.clear();
  refusal_ = std::move(refusal);
  ++round_;
  changed_.notify_all();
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
  return static_cast<std::size_t>(std::count_if(
      calls_.begin(), calls_.end(), [](const RecordedCall& call) { return call.kind != KeyringCall::look; }));
}

std::optional<std::string> FakeKeyring::pass(KeyringCall kind, const std::string& account_id) {
  std::unique_lock lock(mutex_);
  calls_.push_back({kind, account_id, std::this_thread::get_id()});
  if (held_account_ != account_id || !held_kinds_.contains(kind)) return std::nullopt;
  const std::size_t round = round_;
  ++holding_;
  changed_.notify_all();
  changed_.wait(lock, [&] { return round_ != round; });
  --holding_;
  return refusal_;
}
