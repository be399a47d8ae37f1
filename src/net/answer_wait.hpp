#pragma once
// A coroutine waiting for an answer that a thread of its own delivers: a host-name lookup,
// a keyring read. Such a thread may outlive everything else (getaddrinfo and a keyring's
// password prompt can block for good), so it holds only the waiter; it reaches the
// waiting coroutine's executor only through that execution context's gate, which closes
// when the context shuts down.
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/async_result.hpp>
#include <asio/execution/context.hpp>
#include <asio/execution_context.hpp>
#include <asio/query.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "net/completion.hpp"

template <class Answer>
struct AnswerWaiter;

// One per execution context and kind of answer: open while the context exists, and the
// waits begun there.
template <class Answer>
struct AnswerGate {
  std::mutex mutex;
  bool open = true;
  std::vector<std::weak_ptr<AnswerWaiter<Answer>>> waiters;
};

template <class Answer>
struct AnswerWaiter {
  std::shared_ptr<AnswerGate<Answer>> gate;
  // Guarded by the gate's mutex; empty once the wait has ended one way or another.
  std::unique_ptr<Completion<Answer>> completion;
};

template <class Answer>
using WaiterPtr = std::shared_ptr<AnswerWaiter<Answer>>;

// Ends a wait with `answer`, unless it has ended already or its execution context is gone.
// The completion (handler and work count) is destroyed under the gate's lock, while the
// context certainly exists. Safe from any thread: the handler is always posted.
// A wait that ended leaves the gate's list, so waits that end by time-out while their
// answer stays away do not pile up there.
template <class Answer>
void finish_wait(AnswerWaiter<Answer>& waiter, Answer answer) {
  auto& gate = *waiter.gate;
  const std::lock_guard lock(gate.mutex);
  if (!gate.open || !waiter.completion) return;
  waiter.completion->complete(std::move(answer), false);
  waiter.completion.reset();
  std::erase_if(gate.waiters, [&](const auto& weak) {
    const auto listed = weak.lock();
    return !listed || listed.get() == &waiter;
  });
}

template <class Answer>
bool still_waiting(AnswerWaiter<Answer>& waiter) {
  const std::lock_guard lock(waiter.gate->mutex);
  return waiter.gate->open && waiter.completion != nullptr;
}

// Closes the gate when its execution context shuts down and destroys the handlers of the
// waits still open there, as every service of a context does with the handlers it holds.
template <class Answer>
class AnswerGateService final : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;
  explicit AnswerGateService(asio::execution_context& context) : service(context) {}
  std::shared_ptr<AnswerGate<Answer>> gate = std::make_shared<AnswerGate<Answer>>();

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

template <class Answer>
void enrol(const WaiterPtr<Answer>& waiter) {
  auto& gate = *waiter->gate;
  const std::lock_guard lock(gate.mutex);
  std::erase_if(gate.waiters, [](const auto& weak) { return weak.expired(); });
  gate.waiters.push_back(waiter);
}

template <class Answer>
using WaiterHandOver = std::function<void(const WaiterPtr<Answer>&)>;

// Waits on the caller's executor until `join` has handed the waiter to whoever answers it
// and that one calls finish_wait. Cancelling the wait ends it with `abandoned` and calls
// `leave`, which takes the waiter back from whoever holds it; the answer then goes to nobody.
template <class Answer>
asio::awaitable<Answer> await_answer(WaiterHandOver<Answer> join, Answer abandoned, WaiterHandOver<Answer> leave = {}) {
  const auto executor = co_await asio::this_coro::executor;
  const auto gate = asio::use_service<AnswerGateService<Answer>>(asio::query(executor, asio::execution::context)).gate;
  // A named initiation: g++ 12 destroys the captures of a lambda temporary inside a
  // co_await expression twice.
  auto initiation = [gate](auto handler, WaiterHandOver<Answer> hand_over, Answer if_abandoned,
                           WaiterHandOver<Answer> take_back) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    const auto waiter = std::make_shared<AnswerWaiter<Answer>>(
        AnswerWaiter<Answer>{gate, erase_completion<Answer>(std::move(handler))});
    enrol(waiter);
    if (slot.is_connected())
      slot.assign([weak = std::weak_ptr(waiter), if_abandoned, take_back](asio::cancellation_type) {
        const auto left = weak.lock();
        if (!left) return;
        finish_wait(*left, if_abandoned);
        if (take_back) take_back(left);
      });
    hand_over(waiter);
  };
  auto answer = co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(Answer)>(
      std::move(initiation), asio::use_awaitable, std::move(join), std::move(abandoned), std::move(leave));
  co_return answer;
}
