#include "secrets/token_store.hpp"

#include <set>
#include <utility>

#include "net/runtime.hpp"

Result<std::optional<std::string>> TokenStore::read_secret(const std::string& account_id) {
  // Held across the store's read: a second reader of the same id then finds it cached.
  const std::lock_guard lock(mutex_);
  if (const auto cached = cache_.find(account_id); cached != cache_.end()) return std::optional(cached->second);
  auto found = store_.read(account_id);
  if (found && *found) cache_.insert_or_assign(account_id, **found);
  return found;
}

// Both hold the lock across the store's call, so a concurrent read cannot cache a token
// the store is about to lose, nor miss one it has just been given.
Status TokenStore::store_secret(const std::string& account_id, const std::string& token) {
  const std::lock_guard lock(mutex_);
  auto written = store_.write(account_id, token);
  if (!written) return written;
  cache_.insert_or_assign(account_id, token);
  return done();
}

Status TokenStore::delete_secret(const std::string& account_id) {
  const std::lock_guard lock(mutex_);
  cache_.erase(account_id);
  return store_.remove(account_id);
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
