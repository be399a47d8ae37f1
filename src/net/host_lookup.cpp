// Lookup threads and how their answers reach the waiting coroutines. A lookup thread may
// outlive everything else (getaddrinfo can block for good), so it holds only what it
// shares through `State` and `Waiter`; it reaches a caller's executor only through that
// execution context's gate, which closes when the context shuts down.
#include "net/host_lookup.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/async_result.hpp>
#include <asio/execution/context.hpp>
#include <asio/execution_context.hpp>
#include <asio/query.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "net/completion.hpp"

namespace {

using Answer = std::optional<Addresses>;

struct Waiter;

// One per execution context: open while the context exists, and the waits begun there.
struct Gate {
  std::mutex mutex;
  bool open = true;
  std::vector<std::weak_ptr<Waiter>> waiters;
};

struct Waiter {
  std::shared_ptr<Gate> gate;
  // Guarded by the gate's mutex; empty once the wait has ended one way or another.
  std::unique_ptr<Completion<Answer>> completion;
};

// Ends a wait with `answer`, unless it has ended already or its execution context is gone.
// The completion (handler and work count) is destroyed under the gate's lock, while the
// context certainly exists.
void finish(Waiter& waiter, Answer answer) {
  const std::lock_guard lock(waiter.gate->mutex);
  if (!waiter.gate->open || !waiter.completion) return;
  // From a lookup thread: never here.
  waiter.completion->complete(std::move(answer), false);
  waiter.completion.reset();
}

bool still_waiting(Waiter& waiter) {
  const std::lock_guard lock(waiter.gate->mutex);
  return waiter.gate->open && waiter.completion != nullptr;
}

// Closes the gate when its execution context shuts down and destroys the handlers of the
// waits still open there, as every service of a context does with the handlers it holds.
class GateService final : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;
  explicit GateService(asio::execution_context& context) : service(context) {}
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();

 private:
  void shutdown() override {
    std::vector<std::unique_ptr<Completion<Answer>>> dropped;
    {
      const std::lock_guard lock(gate->mutex);
      gate->open = false;
      for (const auto& weak : gate->waiters)
        if (const auto waiter = weak.lock(); waiter && waiter->completion)
          dropped.push_back(std::move(waiter->completion));
      gate->waiters.clear();
    }
    // `dropped` goes here, outside the lock: destroying a handler may end other waits.
  }
};

void enrol(const std::shared_ptr<Waiter>& waiter) {
  auto& gate = *waiter->gate;
  const std::lock_guard lock(gate.mutex);
  std::erase_if(gate.waiters, [](const std::weak_ptr<Waiter>& weak) { return weak.expired(); });
  gate.waiters.push_back(waiter);
}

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
    for (const auto& waiter : waiters) finish(*waiter, answer);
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
    finish(*waiter, std::nullopt);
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
  const auto executor = co_await asio::this_coro::executor;
  // A named initiation: g++ 12 destroys the captures of a lambda temporary inside a
  // co_await expression twice.
  auto initiation = [state = state_,
                     gate = asio::use_service<GateService>(asio::query(executor, asio::execution::context)).gate](
                        auto handler, std::string name) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    const auto waiter = std::make_shared<Waiter>(Waiter{gate, erase_completion<Answer>(std::move(handler))});
    enrol(waiter);
    if (slot.is_connected())
      slot.assign([weak = std::weak_ptr(waiter)](asio::cancellation_type) {
        if (const auto abandoned = weak.lock()) finish(*abandoned, std::nullopt);
      });
    start(state, std::move(name), waiter);
  };
  auto answer = co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(Answer)>(
      std::move(initiation), asio::use_awaitable, std::move(host));
  co_return answer;
}

std::size_t HostLookups::threads() const {
  const std::lock_guard lock(state_->mutex);
  return state_->threads;
}
