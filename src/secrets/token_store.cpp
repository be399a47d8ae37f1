#include "secrets/token_store.hpp"

#include <set>
#include <utility>

#include "net/runtime.hpp"

Result<std::optional<std::string>> TokenStore::read_secret(const std::string& account_id) {
  Changes before;
  {
    const std::lock_guard lock(mutex_);
    if (const auto cached = cache_.find(account_id); cached != cache_.end()) return std::optional(cached->second);
    before = changes_of(account_id);
  }
  auto found = store_.read(account_id);
  if (!found || !*found) return found;
  // A write or deletion that ran during the read may have replaced what it found.
  const std::lock_guard lock(mutex_);
  if (!before.running && changes_of(account_id).begun == before.begun) cache_.insert_or_assign(account_id, **found);
  return found;
}

Status TokenStore::store_secret(const std::string& account_id, const std::string& token) {
  std::unique_lock lock(mutex_);
  begin_change(lock, account_id);
  lock.unlock();
  auto written = store_.write(account_id, token);
  lock.lock();
  if (written) cache_.insert_or_assign(account_id, token);
  end_change(account_id);
  return written;
}

Status TokenStore::delete_secret(const std::string& account_id) {
  std::unique_lock lock(mutex_);
  begin_change(lock, account_id);
  cache_.erase(account_id);
  lock.unlock();
  auto removed = store_.remove(account_id);
  lock.lock();
  end_change(account_id);
  return removed;
}

void TokenStore::begin_change(std::unique_lock<std::mutex>& lock, const std::string& account_id) {
  change_ended_.wait(lock, [&] { return !changes_of(account_id).running; });
  Changes& changes = changes_[account_id];
  ++changes.begun;
  changes.running = true;
}

void TokenStore::end_change(const std::string& account_id) {
  changes_[account_id].running = false;
  change_ended_.notify_all();
}

TokenStore::Changes TokenStore::changes_of(const std::string& account_id) const {
  const auto found = changes_.find(account_id);
  return found == changes_.end() ? Changes{} : found->second;
}

asio::awaitable<std::set<std::string>> prefetch_tokens(TokenStore& tokens, const Config& config,
                                                       asio::any_io_executor blocking) {
  std::set<std::string> distinct;
  for (const auto& service : config.service)
    if (service.account) distinct.insert(*service.account);
  co_return co_await run_blocking(std::move(blocking), [&] {
    std::set<std::string> failures;
    for (const auto& id : distinct)
      if (auto read = tokens.read_secret(id); !read) failures.insert(read.error());
    return failures;
  });
}
