#include "poller/wake.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include "common/invariant.hpp"

namespace {

// Whether a handler of `executor` runs on this thread now; an executor that cannot tell
// (other than an io_context's or a strand of one) is taken at its word.
bool runs_here(const asio::any_io_executor& executor) {
  if (const auto* loop = executor.target<asio::io_context::executor_type>()) return loop->running_in_this_thread();
  if (const auto* strand = executor.target<asio::strand<asio::io_context::executor_type>>()) {
    return strand->running_in_this_thread();
  }
  if (const auto* strand = executor.target<asio::strand<asio::any_io_executor>>()) {
    return strand->running_in_this_thread();
  }
  return true;
}

}  // namespace

WakeNotifier::WakeNotifier(asio::any_io_executor executor) : executor_(std::move(executor)) {}

void WakeNotifier::notify() {
  permit_.store(true);
  asio::post(executor_, [this] {
    // A permit already taken by a wait that ended meanwhile must not cut the next one.
    if (armed_ != nullptr && permit_.load()) armed_->cancel();
  });
}

asio::awaitable<void> WakeNotifier::wait(std::chrono::steady_clock::duration length) {
  if (!runs_here(executor_)) {
    broken_invariant("the wake-up wait runs off its executor");
  }
  if (permit_.exchange(false)) co_return;
  asio::steady_timer timer(executor_);
  // A wait of decades still fits the steady clock's range.
  timer.expires_after(length);
  armed_ = &timer;
  co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  armed_ = nullptr;
  // A permit given while the wait ended (by either side) is this wait's; the cycle that
  // follows sees whatever the notifier's caller changed before notifying.
  permit_.exchange(false);
}
