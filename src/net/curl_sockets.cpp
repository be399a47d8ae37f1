// The sockets of the curl driver: curl opens and closes them through the driver, and says
// which ones to watch in which directions; Asio waits on them and hands the events back.
#include <sys/socket.h>
#include <unistd.h>

#include <asio/posix/stream_descriptor.hpp>

#include "net/curl_driver.hpp"
#include "net/curl_transfer.hpp"

// One socket curl asked us to watch. The descriptor stays curl's: it is released, never
// closed. curl's word that it no longer watches a socket is the only one it always gives:
// libcurl 7.88 closes a socket that never finished connecting without calling the
// close-socket callback, and the kernel hands its number to the next socket opened.
struct CurlDriver::Watch {
  Watch(const asio::any_io_executor& executor, curl_socket_t socket) : descriptor(executor, socket) {}
  ~Watch() { stop(); }
  void stop() {
    if (descriptor.is_open()) descriptor.release();
  }
  bool gone() const { return !descriptor.is_open(); }

  asio::posix::stream_descriptor descriptor;
  // The transfer that last asked for the socket: the one to fail when a wait cannot be set.
  CURL* owner = nullptr;
  int wanted = 0;
  bool reading = false;
  bool writing = false;
};

// A failure here must not reach curl: it would take the multi handle down with every
// transfer on it. Only the transfer that asked fails, once curl has returned.
int CurlDriver::on_socket(CURL* easy, curl_socket_t socket, int what, void* user, void*) noexcept {
  auto& self = *static_cast<CurlDriver*>(user);
  try {
    self.watch(easy, socket, what);
  } catch (...) {
    self.forget(socket);
    self.fail_later(easy, "the event loop could not watch the connection");
  }
  return 0;
}

// Every socket curl opens starts a connection attempt, for the transfer's first request or
// for any later one (a retry once a kept connection turned out dead): the transfer is
// connecting again until its request goes out. curl asks for a watch of the new socket
// itself, having said CURL_POLL_REMOVE for whatever socket had its number before; a watch
// still held under the number would sit on a closed socket and must not take the new one's
// place. The open-socket data is the transfer: curl takes it from the transfer connecting.
curl_socket_t CurlDriver::on_open_socket(void* user, curlsocktype, curl_sockaddr* address) noexcept {
  const curl_socket_t socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (socket == CURL_SOCKET_BAD) return socket;
  auto& t = *static_cast<Transfer*>(user);
  t.connecting = true;
  t.driver->forget(socket);
  return socket;
}

// curl keeps the close-socket data with the connection, which may outlive the transfer
// that opened it: this one is given the driver.
int CurlDriver::on_close_socket(void* user, curl_socket_t socket) noexcept {
  static_cast<CurlDriver*>(user)->forget(socket);
  return ::close(socket);
}

// A watch lives exactly as long as curl asks for it: a resting connection is not watched,
// so a server hanging up on it wakes nobody (curl finds it dead when it next looks).
void CurlDriver::watch(CURL* easy, curl_socket_t socket, int what) {
  if (what == CURL_POLL_REMOVE) {
    forget(socket);
    return;
  }
  if (watch_check_) watch_check_(socket);
  auto found = watches_.find(socket);
  if (found == watches_.end()) found = watches_.emplace(socket, std::make_shared<Watch>(executor_, socket)).first;
  const auto& watch = found->second;
  watch->owner = easy;
  watch->wanted = what;
  arm(watch);
}

void CurlDriver::forget(curl_socket_t socket) noexcept {
  const auto found = watches_.find(socket);
  if (found == watches_.end()) return;
  found->second->stop();
  watches_.erase(found);
}

void CurlDriver::forget_all() noexcept {
  for (auto& [socket, watch] : watches_) watch->stop();
  watches_.clear();
}

// One wait per direction curl wants and none is pending for; a wait that ends after
// curl stopped wanting its direction does nothing.
void CurlDriver::arm(const std::shared_ptr<Watch>& watch) {
  const auto wait = [&](asio::posix::descriptor_base::wait_type type, int event, bool Watch::*pending) {
    if ((watch->wanted & event) == 0 || (*watch).*pending) return;
    (*watch).*pending = true;
    watch->descriptor.async_wait(type, [weak = weak_from_this(), watch, event, pending](const asio::error_code& ec) {
      (*watch).*pending = false;
      const auto self = weak.lock();
      if (ec || watch->gone() || self == nullptr || (watch->wanted & event) == 0) return;
      self->act(watch->descriptor.native_handle(), event == CURL_POLL_IN ? CURL_CSELECT_IN : CURL_CSELECT_OUT);
      if (!watch->gone()) self->rearm(watch);
    });
  };
  wait(asio::posix::descriptor_base::wait_read, CURL_POLL_IN, &Watch::reading);
  wait(asio::posix::descriptor_base::wait_write, CURL_POLL_OUT, &Watch::writing);
}

// Outside curl: a wait that cannot be set again fails its transfer at once.
void CurlDriver::rearm(const std::shared_ptr<Watch>& watch) {
  try {
    arm(watch);
  } catch (...) {
    fail_later(watch->owner, "the event loop could not watch the connection");
    settle();
    hand_back(true);
  }
}
