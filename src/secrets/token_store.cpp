#include "secrets/token_store.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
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

using Clock = TokenStore::Clock;

// The user-name limit of the platform's credential record, which an account id fills.
constexpr std::size_t longest_account_id = 513;

std::optional<Error> id_refusal(const std::string& account_id) {
  if (account_id.size() <= longest_account_id) return std::nullopt;
  return error("Attribute 'user' is longer than platform limit of " + std::to_string(longest_account_id) + " chars");
}

Error closed() { return error("the token store has closed: the program is ending"); }

// One read of one account and those waiting for it.
struct Read {
  Clock::time_point asked;
  std::vector<WaiterPtr<TokenRead>> waiters;
  // Set once the read has ended.
  std::optional<TokenRead> answer;
};

// A write (with the token) or a deletion (without), and the command waiting for it.
struct Change {
  std::optional<std::string> token;
  Clock::time_point asked;
  std::promise<Status> result;
};

// One keyring call waiting for its turn: a read or a change of one account.
struct QueuedCall {
  std::string account_id;
  std::shared_ptr<Read> read;
  std::shared_ptr<Change> change;
};

struct AccountTokens {
  std::optional<std::string> cached;
  // The latest read, waiting or ended; a change forgets a read that has begun, so what it
  // finds is neither kept nor served.
  std::shared_ptr<Read> read;
  // Changes asked for and not yet ended: only the last one's write may fill the cache.
  int changes_pending = 0;
};

// The keyring stayed locked after a call: when, the call's refusal, what a read is answered
// meanwhile, and whether the user turned the call's prompt down.
struct LockedKeyring {
  Clock::time_point since;
  Error refusal;
  Error read_answer;
  bool turned_down;
};

}  // namespace

struct TokenStore::State {
  State(std::shared_ptr<CredentialStore> credentials, std::chrono::milliseconds limit)
      : store(std::move(credentials)), answer_limit(limit) {}

  std::shared_ptr<CredentialStore> store;
  std::chrono::milliseconds answer_limit;
  // Guards everything below, never a call of the store.
  std::mutex mutex;
  std::map<std::string, AccountTokens> accounts;
  // The calls not yet begun, in the order they were asked for.
  std::deque<QueuedCall> line;
  std::condition_variable line_filled;
  bool closing = false;
  // Set from a call that left the keyring locked until one shows it unlocked; kept past
  // the next cycle's warm-up, so a check held up by the prompt that warm-up brings says the
  // keyring is still locked.
  std::optional<LockedKeyring> locked;
  // While set, reads only look, so they bring no prompt; the next warm-up clears it.
  bool reads_look = false;
};

namespace {

using State = TokenStore::State;

// A store that throws must not leave a read or a change unfinished for good.
template <class Call>
auto keyring_call(Call call) -> decltype(call()) {
  try {
    return call();
  } catch (...) {
    return error("Platform secure storage failure: the keyring call failed");
  }
}

// Remembers a refusal that left the keyring locked: reads look from now on.
template <class T>
void note_refusal(State& state, const Result<T>& answered) {
  if (answered) return;
  Error refusal = answered.take_error();
  if (auto read_answer = state.store->locked_answer(refusal)) {
    const bool turned_down = state.store->refusal_turned_down();
    state.locked = LockedKeyring{Clock::now(), std::move(refusal), std::move(*read_answer), turned_down};
    state.reads_look = true;
  }
}

// A token read, or a write that went through: the keyring is open.
void note_unlocked(State& state) {
  state.locked.reset();
  state.reads_look = false;
}

// Keeps what the read found while it is still the account's latest and hands the answer
// over. Called with the lock held; the waiters are told without it.
void end_read(State& state, std::unique_lock<std::mutex>& lock, const QueuedCall& call, TokenRead found) {
  AccountTokens& account = state.accounts[call.account_id];
  if (account.read == call.read && found && *found) account.cached = **found;
  call.read->answer = found;
  const auto waiters = std::move(call.read->waiters);
  lock.unlock();
  for (const auto& waiter : waiters) finish_wait(*waiter, found);
  lock.lock();
}

// Whether a token just found shows the keyring open again: it may come from another keyring
// than the one that stayed locked. A store that throws shows nothing.
bool shows_unlocked(const State& state, bool was_locked) {
  if (!was_locked) return true;
  try {
    return state.store->unlocked_since_refusal();
  } catch (...) {
    return false;
  }
}

// An account without an entry says nothing of the lock: its answer prompts for nothing.
void run_read(State& state, std::unique_lock<std::mutex>& lock, const QueuedCall& call) {
  const AccountTokens& account = state.accounts[call.account_id];
  if (account.cached) return end_read(state, lock, call, std::optional(*account.cached));
  const bool looking = state.reads_look;
  const bool was_locked = state.locked.has_value();
  lock.unlock();
  TokenRead found =
      keyring_call([&] { return looking ? state.store->look(call.account_id) : state.store->read(call.account_id); });
  const bool unlocked = found && *found && shows_unlocked(state, was_locked);
  lock.lock();
  if (unlocked) {
    note_unlocked(state);
  } else if (!looking) {
    note_refusal(state, found);
  }
  end_read(state, lock, call, std::move(found));
}

// A change asked for before a prompt was cancelled was waiting behind that prompt. A call that
// answered locked without asking anything held nothing up, and nobody said no to the change.
std::optional<Error> cancelled_before(const State& state, const Change& change) {
  if (!state.locked || !state.locked->turned_down || change.asked >= state.locked->since) return std::nullopt;
  return state.locked->refusal;
}

// A deletion that waited behind the cancelled prompt still deletes what needs no unlock
// (an item in a keyring that is open), so the prompt's answer is left only for an item
// that stays locked; a deletion that fails otherwise says why, as any refused one does.
Status answer_cancelled(State& state, std::unique_lock<std::mutex>& lock, const QueuedCall& call, Error refusal) {
  if (call.change->token) return refusal;
  lock.unlock();
  Status removed = keyring_call([&] { return state.store->remove_unlocked(call.account_id); });
  lock.lock();
  if (removed || !state.store->locked_answer(removed.take_error())) return removed;
  return refusal;
}

void run_change(State& state, std::unique_lock<std::mutex>& lock, const QueuedCall& call) {
  const auto& token = call.change->token;
  Status changed = done();
  if (auto cancelled = cancelled_before(state, *call.change)) {
    changed = answer_cancelled(state, lock, call, std::move(*cancelled));
  } else {
    lock.unlock();
    changed = keyring_call(
        [&] { return token ? state.store->write(call.account_id, *token) : state.store->remove(call.account_id); });
    lock.lock();
    if (changed && token) note_unlocked(state);
    note_refusal(state, changed);
  }
  AccountTokens& account = state.accounts[call.account_id];
  if (changed && token && account.changes_pending == 1) account.cached = *token;
  --account.changes_pending;
  call.change->result.set_value(std::move(changed));
}

void run_line(const std::shared_ptr<State>& state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    state->line_filled.wait(lock, [&] { return !state->line.empty() || state->closing; });
    if (state->closing) return;
    const QueuedCall call = std::move(state->line.front());
    state->line.pop_front();
    if (call.read) {
      run_read(*state, lock, call);
    } else {
      run_change(*state, lock, call);
    }
  }
}

// Asks for a new read of the account. Called with the lock held.
std::shared_ptr<Read> start_read(State& state, const std::string& account_id) {
  auto read = std::make_shared<Read>(Read{Clock::now(), {}, std::nullopt});
  state.accounts[account_id].read = read;
  state.line.push_back({account_id, read, nullptr});
  state.line_filled.notify_one();
  return read;
}

// The read to wait for, or that holds the answer. Called with the lock held.
std::shared_ptr<Read> latest_read(State& state, const std::string& account_id, bool serve_ended) {
  AccountTokens& account = state.accounts[account_id];
  if (!account.read || (account.read->answer && !serve_ended)) return start_read(state, account_id);
  return account.read;
}

// Puts the change on the line and waits for the keyring's answer. A read of the account not
// yet begun moves behind it, so it finds what the change leaves; one that has begun is
// forgotten.
Status change_token(State& state, const std::string& account_id, std::optional<std::string> token,
                    Clock::time_point asked) {
  if (auto refused = id_refusal(account_id)) return std::move(*refused);
  std::unique_lock lock(state.mutex);
  AccountTokens& account = state.accounts[account_id];
  auto change = std::make_shared<Change>(Change{std::move(token), asked, {}});
  auto result = change->result.get_future();
  const auto waiting = std::find_if(state.line.begin(), state.line.end(),
                                    [&](const QueuedCall& call) { return call.read && call.read == account.read; });
  const bool move_read = waiting != state.line.end();
  if (move_read) {
    state.line.erase(waiting);
  } else {
    account.read.reset();
  }
  if (!change->token) account.cached.reset();
  ++account.changes_pending;
  state.line.push_back({account_id, nullptr, std::move(change)});
  if (move_read) state.line.push_back({account_id, account.read, nullptr});
  state.line_filled.notify_one();
  lock.unlock();
  return result.get();
}

// In an optional, which a value raced against a timer must be: default-constructible. A
// wait given up (its time ran out) leaves the read's waiters.
asio::awaitable<std::optional<TokenRead>> answer_of(std::shared_ptr<State> state, std::shared_ptr<Read> read) {
  // Named: g++ 12 destroys the captures of a lambda temporary inside a co_await
  // expression twice.
  WaiterHandOver<TokenRead> join = [state, read](const WaiterPtr<TokenRead>& waiter) {
    std::unique_lock lock(state->mutex);
    if (!read->answer) {
      read->waiters.push_back(waiter);
      return;
    }
    const TokenRead answer = *read->answer;
    lock.unlock();
    finish_wait(*waiter, answer);
  };
  WaiterHandOver<TokenRead> leave = [state, read](const WaiterPtr<TokenRead>& waiter) {
    const std::lock_guard lock(state->mutex);
    std::erase(read->waiters, waiter);
  };
  co_return co_await await_answer<TokenRead>(std::move(join), error("the wait for the keyring was abandoned"),
                                             std::move(leave));
}

// The read's answer if it comes within the limit, counted from when the read was asked for;
// none once the limit has passed.
asio::awaitable<std::optional<TokenRead>> answer_in_time(std::shared_ptr<State> state, std::shared_ptr<Read> read) {
  using namespace asio::experimental::awaitable_operators;
  const auto deadline = read->asked + state->answer_limit;
  if (Clock::now() >= deadline) co_return std::nullopt;
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  auto first = co_await (answer_of(state, read) || timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
  if (first.index() == 1) co_return std::nullopt;
  co_return std::get<0>(std::move(first));
}

// What a caller whose read has not answered in time is told, if anything: that the keyring
// is locked, when it is known to be. The prompt holding up the read is then the one a
// cycle brought after the user cancelled the last.
std::optional<Error> still_locked(State& state) {
  const std::lock_guard lock(state.mutex);
  if (!state.locked) return std::nullopt;
  return state.locked->read_answer;
}

}  // namespace

TokenStore::TokenStore(std::shared_ptr<CredentialStore> store, std::chrono::milliseconds answer_limit)
    : state_(std::make_shared<State>(std::move(store), answer_limit)) {
  // The line's thread may outlive the token store (a prompt can stay open until the
  // program ends), so it holds only the shared state, the credential store included.
  std::thread([state = state_] { run_line(state); }).detach();
}

TokenStore::~TokenStore() {
  std::vector<std::shared_ptr<Change>> changes;
  std::vector<WaiterPtr<TokenRead>> readers;
  {
    const std::lock_guard lock(state_->mutex);
    state_->closing = true;
    for (auto& call : state_->line) {
      if (call.change) {
        changes.push_back(std::move(call.change));
        continue;
      }
      call.read->answer = TokenRead(closed());
      std::move(call.read->waiters.begin(), call.read->waiters.end(), std::back_inserter(readers));
      call.read->waiters.clear();
    }
    state_->line.clear();
    state_->line_filled.notify_one();
  }
  for (const auto& change : changes) change->result.set_value(closed());
  for (const auto& reader : readers) finish_wait(*reader, TokenRead(closed()));
}

// The coroutines below hold the state itself, not the token store, which may end while
// they wait.
asio::awaitable<TokenRead> TokenStore::read_secret(std::string account_id) {
  if (auto refused = id_refusal(account_id)) co_return std::move(*refused);
  const auto state = state_;
  std::shared_ptr<Read> read;
  {
    const std::lock_guard lock(state->mutex);
    if (const auto& cached = state->accounts[account_id].cached) co_return std::optional(*cached);
    read = latest_read(*state, account_id, false);
  }
  if (auto answer = co_await answer_in_time(state, read)) co_return std::move(*answer);
  if (auto locked = still_locked(*state)) co_return std::move(*locked);
  co_return std::move(*co_await answer_of(state, std::move(read)));
}

void TokenStore::start_reads(const std::set<std::string>& ids) {
  const std::lock_guard lock(state_->mutex);
  state_->reads_look = false;
  for (const auto& id : ids) {
    const AccountTokens& account = state_->accounts[id];
    if (id_refusal(id) || account.cached || (account.read && !account.read->answer)) continue;
    start_read(*state_, id);
  }
}

asio::awaitable<std::optional<TokenRead>> TokenStore::checked_token(std::string account_id) {
  if (auto refused = id_refusal(account_id)) co_return TokenRead(std::move(*refused));
  const auto state = state_;
  std::shared_ptr<Read> read;
  {
    const std::lock_guard lock(state->mutex);
    if (const auto& cached = state->accounts[account_id].cached) co_return TokenRead(std::optional(*cached));
    read = latest_read(*state, account_id, true);
    if (read->answer) co_return *read->answer;
  }
  if (auto answer = co_await answer_in_time(state, read)) co_return answer;
  if (auto locked = still_locked(*state)) co_return TokenRead(std::move(*locked));
  co_return std::nullopt;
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

Status TokenStore::store_secret(const std::string& account_id, const std::string& token, Clock::time_point asked) {
  return change_token(*state_, account_id, token, asked);
}

Status TokenStore::delete_secret(const std::string& account_id, Clock::time_point asked) {
  return change_token(*state_, account_id, std::nullopt, asked);
}

std::set<std::string> accounts_in_use(const Config& config) {
  std::set<std::string> ids;
  for (const auto& service : config.service)
    if (service.account) ids.insert(*service.account);
  return ids;
}
