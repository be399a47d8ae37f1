#include "poller/wake.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "common/invariant.hpp"

WakeNotifier::WakeNotifier(asio::any_io_executor executor) : strand_(asio::make_strand(std::move(executor))) {}

void WakeNotifier::notify() {
  permit_.store(true);
  asio::post(strand_, [this] {
    // A permit already taken by a wait that ended meanwhile must not cut the next one.
    if (armed_ != nullptr && permit_.load()) armed_->cancel();
  });
}

asio::awaitable<void> WakeNotifier::wait(std::chrono::steady_clock::duration length) {
  if (!strand_.running_in_this_thread()) {
    broken_invariant("the wake-up wait runs off its strand");
  }
  if (permit_.exchange(false)) co_return;
  asio::steady_timer timer(strand_);
  // A wait of decades still fits the steady clock's range.
  timer.expires_after(length);
  armed_ = &timer;
  co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  armed_ = nullptr;
  // A permit given while the wait ended (by either side) is this wait's; the cycle that
  // follows sees whatever the notifier's caller changed before notifying.
  permit_.exchange(false);
}
