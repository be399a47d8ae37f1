// The times the curl driver calls curl besides its sockets: the timeout curl asks for, and
// a nudge now and then while a transfer connects.
#include <algorithm>

#include <asio/post.hpp>

#include "net/curl_driver.hpp"
#include "net/curl_transfer.hpp"

namespace {

// How often curl is called while a transfer connects, besides the sockets and the timer it
// asks for: how soon the next address of a name is tried once the one before has failed.
constexpr auto connecting_nudge = std::chrono::milliseconds(250);

}  // namespace

int CurlDriver::on_timer(CURLM*, long timeout_ms, void* user) noexcept {
  auto& self = *static_cast<CurlDriver*>(user);
  try {
    self.set_timer(timeout_ms);
  } catch (...) {
    self.unset_timeout_ = timeout_ms;
  }
  return 0;
}

void CurlDriver::set_timer(long timeout_ms) {
  using std::chrono::steady_clock;
  if (timeout_ms < 0) {
    due_.reset();
    if (timer_set_for_) timer_.cancel();
    timer_set_for_.reset();
    return;
  }
  if (timeout_ms == 0) {
    due_ = steady_clock::now();
    if (kick_posted_) return;
    kick_posted_ = true;
    asio::post(executor_, [weak = weak_from_this()] {
      if (const auto self = weak.lock()) {
        self->kick_posted_ = false;
        self->on_due();
      }
    });
    return;
  }
  due_ = steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // A timer set earlier fires first and is then set again: cheaper than moving it.
  if (!timer_set_for_ || *timer_set_for_ > *due_) wait_for(*due_);
}

void CurlDriver::wait_for(std::chrono::steady_clock::time_point when) {
  timer_set_for_ = when;
  timer_.expires_at(when);
  timer_.async_wait([weak = weak_from_this(), when](const asio::error_code& ec) {
    const auto self = weak.lock();
    if (ec || self == nullptr || self->timer_set_for_ != when) return;
    self->timer_set_for_.reset();
    self->on_due();
  });
}

void CurlDriver::on_due() {
  if (!due_) return;
  if (*due_ > std::chrono::steady_clock::now()) {
    if (!timer_set_for_) wait_for(*due_);
    return;
  }
  due_.reset();
  act(CURL_SOCKET_TIMEOUT, 0);
}

// When the attempt at one address of a name fails late, libcurl 7.88 moves on to the
// next address without opening its socket, and asks for neither a watch nor a timer for
// it: the transfer would sleep until its overall limit. So while any transfer is still
// connecting, curl is called now and then for all of them; with none connecting, nothing
// is set, and an idle client never wakes.
void CurlDriver::nudge_connecting() {
  const bool connecting =
      std::any_of(active_.begin(), active_.end(), [](const auto& entry) { return entry.second->connecting; });
  if (!connecting) {
    if (nudge_set_) nudge_timer_.cancel();
    nudge_set_ = false;
    return;
  }
  if (nudge_set_) return;
  nudge_set_ = true;
  nudge_timer_.expires_after(connecting_nudge);
  nudge_timer_.async_wait([weak = weak_from_this()](const asio::error_code& ec) {
    const auto self = weak.lock();
    if (ec || self == nullptr) return;
    self->nudge_set_ = false;
    self->act_on_all();
  });
}
