// Lookup threads: one per name being looked up. A lookup thread may outlive everything
// else (getaddrinfo can block for good), so it holds only what it shares through `State`
// and the waiters.
#include "net/host_lookup.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "net/answer_wait.hpp"

namespace {

using Answer = std::optional<Addresses>;
using Waiter = AnswerWaiter<Answer>;

// One name's lookup and everyone waiting for it.
struct Job {
  std::string host;
  std::vector<std::shared_ptr<Waiter>> waiters;
};

}  // namespace

struct HostLookups::State {
  ResolveFunction resolve;
  std::size_t max_threads = 1;
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Job>> jobs;
  std::deque<std::shared_ptr<Job>> queued;
  std::size_t threads = 0;
};

namespace {

using State = HostLookups::State;

Answer resolve_safely(const State& state, const std::string& host) {
  try {
    return state.resolve(host);
  } catch (...) {
    return std::nullopt;
  }
}

// The next queued lookup someone still waits for, or none (the thread then ends).
// Called with the state's lock held.
std::shared_ptr<Job> next_job(State& state) {
  while (!state.queued.empty()) {
    auto job = std::move(state.queued.front());
    state.queued.pop_front();
    if (std::any_of(job->waiters.begin(), job->waiters.end(), [](const auto& w) { return still_waiting(*w); }))
      return job;
    state.jobs.erase(job->host);
  }
  --state.threads;
  return nullptr;
}

// The thread counts as running until it has handed its last answer over.
void run_lookups(std::shared_ptr<State> state, std::shared_ptr<Job> job) {
  while (job) {
    const auto answer = resolve_safely(*state, job->host);
    std::vector<std::shared_ptr<Waiter>> waiters;
    {
      const std::lock_guard lock(state->mutex);
      state->jobs.erase(job->host);
      waiters = std::move(job->waiters);
    }
    for (const auto& waiter : waiters) finish_wait(*waiter, answer);
    const std::lock_guard lock(state->mutex);
    job = next_job(*state);
  }
}

// Joins the lookup of the same name if one runs; otherwise starts one on a new thread, or
// queues it when every thread is taken.
void start(const std::shared_ptr<State>& state, std::string host, const std::shared_ptr<Waiter>& waiter) {
  std::unique_lock lock(state->mutex);
  auto& job = state->jobs[host];
  if (job) {
    job->waiters.push_back(waiter);
    return;
  }
  job = std::make_shared<Job>(Job{std::move(host), {waiter}});
  if (state->threads >= state->max_threads) {
    state->queued.push_back(job);
    return;
  }
  ++state->threads;
  try {
    std::thread(run_lookups, state, job).detach();
  } catch (const std::system_error&) {
    --state->threads;
    state->jobs.erase(job->host);
    lock.unlock();
    finish_wait(*waiter, Answer());
  }
}

}  // namespace

std::optional<Addresses> system_resolve(const std::string& host) {
  if (host.find('\0') != std::string::npos) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return std::nullopt;
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, &freeaddrinfo);
  Addresses addresses;
  for (const auto* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
      addresses.emplace_back(asio::ip::address_v4(ntohl(in->sin_addr.s_addr)));
    } else if (entry->ai_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
      asio::ip::address_v6::bytes_type bytes;
      std::copy_n(in6->sin6_addr.s6_addr, bytes.size(), bytes.begin());
      addresses.emplace_back(asio::ip::address_v6(bytes, in6->sin6_scope_id));
    }
  }
  return addresses;
}

HostLookups::HostLookups(ResolveFunction resolve, std::size_t max_threads) : state_(std::make_shared<State>()) {
  state_->resolve = std::move(resolve);
  state_->max_threads = std::max<std::size_t>(max_threads, 1);
}

asio::awaitable<std::optional<Addresses>> HostLookups::lookup(std::string host) const {
  // Named: g++ 12 destroys the captures of a lambda temporary inside a co_await
  // expression twice.
  std::function<void(const std::shared_ptr<Waiter>&)> join =
      [state = state_, name = std::move(host)](const std::shared_ptr<Waiter>& waiter) { start(state, name, waiter); };
  co_return co_await await_answer<Answer>(std::move(join), Answer());
}

std::size_t HostLookups::threads() const {
  const std::lock_guard lock(state_->mutex);
  return state_->threads;
}
