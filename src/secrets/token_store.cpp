// Reads run on threads of their own and hand their answer to every coroutine waiting for
// it. A read thread may outlive the TokenStore (a prompt can stay open until the program
// ends), so it holds only the shared state.
#include "secrets/token_store.hpp"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "net/answer_wait.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using Waiter = AnswerWaiter<TokenRead>;

// One read of one account and those waiting for it.
struct Read {
  Clock::time_point started;
  // A change of the account ran when the read began: what it finds may be outdated.
  bool during_change = false;
  std::vector<WaiterPtr<TokenRead>> waiters;
  // Set once the read has ended.
  std::optional<TokenRead> answer;
};

struct AccountTokens {
  std::optional<std::string> cached;
  // The latest read, running or ended; a change forgets it, so it is not kept or served.
  std::shared_ptr<Read> read;
  // Changes take turns in the order they asked: `next_turn` is the next one to hand out,
  // `turn` the one whose change may run (or runs) now.
  std::uint64_t next_turn = 0;
  std::uint64_t turn = 0;
  bool changing = false;
};

}  // namespace

struct TokenStore::State {
  State(CredentialStore& credentials, std::chrono::milliseconds limit) : store(credentials), answer_limit(limit) {}

  CredentialStore& store;
  std::chrono::milliseconds answer_limit;
  // Guards the accounts only, never a call of the store.
  std::mutex mutex;
  std::condition_variable turn_passed;
  std::map<std::string, AccountTokens> accounts;
};

namespace {

using State = TokenStore::State;

// A store that throws must not leave the account's read or change unfinished for good.
template <class Call>
auto keyring_call(Call call) -> decltype(call()) {
  try {
    return call();
  } catch (...) {
    return error("Platform secure storage failure: the keyring call failed");
  }
}

// Keeps what the read found, unless a change overlapped it, and hands the answer over.
void end_read(State& state, const std::string& account_id, Read& read, TokenRead found) {
  std::vector<WaiterPtr<TokenRead>> waiters;
  {
    const std::lock_guard lock(state.mutex);
    AccountTokens& account = state.accounts[account_id];
    const bool current = account.read.get() == &read && !read.during_change;
    if (current && found && *found) account.cached = **found;
    if (!current && account.read.get() == &read) account.read.reset();
    read.answer = found;
    waiters = std::move(read.waiters);
  }
  for (const auto& waiter : waiters) finish_wait(*waiter, found);
}

void run_read(std::shared_ptr<State> state, std::string account_id, std::shared_ptr<Read> read) {
  end_read(*state, account_id, *read, keyring_call([&] { return state->store.read(account_id); }));
}

// A new read of the account, started on a thread of its own. Called with the lock held.
std::shared_ptr<Read> start_read(const std::shared_ptr<State>& state, const std::string& account_id) {
  AccountTokens& account = state->accounts[account_id];
  auto read = std::make_shared<Read>(Read{Clock::now(), account.changing, {}, std::nullopt});
  account.read = read;
  try {
    std::thread(run_read, state, account_id, read).detach();
  } catch (const std::system_error&) {
    read->answer = error("Platform secure storage failure: no thread to ask the keyring on");
  }
  return read;
}

// The read to wait for, or the answer itself: the cached token, or a read that has ended.
// Called with the lock held.
std::shared_ptr<Read> running_read(const std::shared_ptr<State>& state, const std::string& account_id,
                                   bool serve_ended) {
  AccountTokens& account = state->accounts[account_id];
  if (!account.read || (account.read->answer && !serve_ended)) return start_read(state, account_id);
  return account.read;
}

// In an optional, which a value raced against a timer must be: default-constructible.
asio::awaitable<std::optional<TokenRead>> answer_of(std::shared_ptr<State> state, std::shared_ptr<Read> read) {
  // Named: g++ 12 destroys the captures of a lambda temporary inside a co_await
  // expression twice.
  std::function<void(const WaiterPtr<TokenRead>&)> join = [state, read](const WaiterPtr<TokenRead>& waiter) {
    std::unique_lock lock(state->mutex);
    if (!read->answer) {
      read->waiters.push_back(waiter);
      return;
    }
    const TokenRead answer = *read->answer;
    lock.unlock();
    finish_wait(*waiter, answer);
  };
  co_return co_await await_answer<TokenRead>(std::move(join), error("the wait for the keyring was abandoned"));
}

// Waits until the account's change in progress has ended and every change asked for before
// this one has run. Forgets the account's read: it may find what the change replaces.
AccountTokens& begin_change(State& state, std::unique_lock<std::mutex>& lock, const std::string& account_id) {
  AccountTokens& account = state.accounts[account_id];
  const std::uint64_t mine = account.next_turn++;
  state.turn_passed.wait(lock, [&] { return account.turn == mine; });
  account.changing = true;
  account.read.reset();
  return account;
}

void end_change(State& state, AccountTokens& account) {
  account.changing = false;
  ++account.turn;
  state.turn_passed.notify_all();
}

}  // namespace

TokenStore::TokenStore(CredentialStore& store, std::chrono::milliseconds answer_limit)
    : state_(std::make_shared<State>(store, answer_limit)) {}

asio::awaitable<TokenRead> TokenStore::read_secret(std::string account_id) {
  std::shared_ptr<Read> read;
  {
    const std::lock_guard lock(state_->mutex);
    if (const auto& cached = state_->accounts[account_id].cached) co_return std::optional(*cached);
    read = running_read(state_, account_id, false);
  }
  co_return std::move(*co_await answer_of(state_, std::move(read)));
}

void TokenStore::start_reads(const std::set<std::string>& ids) {
  const std::lock_guard lock(state_->mutex);
  for (const auto& id : ids) {
    const AccountTokens& account = state_->accounts[id];
    if (account.cached || (account.read && !account.read->answer)) continue;
    start_read(state_, id);
  }
}

asio::awaitable<std::optional<TokenRead>> TokenStore::checked_token(std::string account_id) {
  using namespace asio::experimental::awaitable_operators;
  std::shared_ptr<Read> read;
  {
    const std::lock_guard lock(state_->mutex);
    if (const auto& cached = state_->accounts[account_id].cached) co_return TokenRead(std::optional(*cached));
    read = running_read(state_, account_id, true);
    if (read->answer) co_return *read->answer;
  }
  const auto deadline = read->started + state_->answer_limit;
  if (Clock::now() >= deadline) co_return std::nullopt;
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  auto first =
      co_await (answer_of(state_, read) || timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
  if (first.index() == 1) co_return std::nullopt;
  co_return std::get<0>(std::move(first));
}

std::set<std::string> TokenStore::read_failures(const std::set<std::string>& ids) const {
  std::set<std::string> failures;
  const std::lock_guard lock(state_->mutex);
  for (const auto& id : ids) {
    const auto found = state_->accounts.find(id);
    if (found == state_->accounts.end() || !found->second.read) continue;
    const auto& answer = found->second.read->answer;
    if (answer && !answer->ok()) failures.insert(answer->error());
  }
  return failures;
}

Status TokenStore::store_secret(const std::string& account_id, const std::string& token) {
  std::unique_lock lock(state_->mutex);
  AccountTokens& account = begin_change(*state_, lock, account_id);
  lock.unlock();
  auto written = keyring_call([&] { return state_->store.write(account_id, token); });
  lock.lock();
  if (written) account.cached = token;
  end_change(*state_, account);
  return written;
}

Status TokenStore::delete_secret(const std::string& account_id) {
  std::unique_lock lock(state_->mutex);
  AccountTokens& account = begin_change(*state_, lock, account_id);
  account.cached.reset();
  lock.unlock();
  auto removed = keyring_call([&] { return state_->store.remove(account_id); });
  lock.lock();
  end_change(*state_, account);
  return removed;
}

std::set<std::string> accounts_in_use(const Config& config) {
  std::set<std::string> ids;
  for (const auto& service : config.service)
    if (service.account) ids.insert(*service.account);
  return ids;
}
