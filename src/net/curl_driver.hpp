#pragma once
// One curl multi handle driven by the event loop of one executor: curl names the sockets
// to watch and its next timeout, Asio waits for them on that executor, and each finished
// transfer goes back to the awaiting coroutine on that coroutine's own executor. It
// performs single transfers (no redirects: the client follows those itself).
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <curl/curl.h>
#include <asio/any_io_executor.hpp>
#include <asio/associated_cancellation_slot.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/dispatch.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "net/completion.hpp"
#include "net/http_client.hpp"
#include "net/url.hpp"

struct Hop {
  std::string method;
  CurlUrl url;
  // Complete "Name: value" lines, already checked for line breaks.
  std::vector<std::string> header_lines;
  std::optional<BasicAuth> basic_auth;
  // None: the request carries no body at all.
  std::optional<std::string> body;
  long timeout_ms = 0;
  // Less than a byte a second for this long, or no connection by then, ends the transfer
  // as stalled; 0: only the time limit.
  long stall_seconds = 0;
  // Hand the response out as soon as the final head has arrived. A short body is then
  // read and dropped, so that the connection serves the next request; a long one stops
  // the transfer.
  bool stop_at_head = false;
  // The most bytes of the response body kept; more stops the transfer.
  std::size_t body_limit = 0;
};

// Called before a socket is watched. The event loop can refuse a watch (epoll's limit of
// watches, memory); tests throw from here to stand in for that.
using WatchCheck = std::function<void(curl_socket_t)>;

class CurlDriver : public std::enable_shared_from_this<CurlDriver> {
 public:
  // Everything the driver does runs on `executor`, which must run one handler at a time
  // (an io_context run by one thread, or a strand).
  CurlDriver(asio::any_io_executor executor, std::string user_agent, std::optional<std::string> ca_file,
             WatchCheck watch_check = {});
  // On the executor, or once nothing runs it any more.
  ~CurlDriver();
  CurlDriver(const CurlDriver&) = delete;
  CurlDriver& operator=(const CurlDriver&) = delete;

  // Ends the transfers still running with a failure and lets go of every socket. On the
  // executor.
  void close();

  // May be awaited from any executor whose execution context outlives the transfer (the
  // answer is posted there); the driver must be owned by a shared_ptr.
  asio::awaitable<HttpResponse> perform(Hop hop) {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(HttpResponse)>(
        [self = shared_from_this()](auto handler, Hop h) {
          const std::uint64_t id = ++self->last_id_;
          auto slot = asio::get_associated_cancellation_slot(handler);
          if (slot.is_connected()) {
            slot.assign([weak = std::weak_ptr(self), executor = self->executor_, id](asio::cancellation_type) {
              asio::dispatch(executor, [weak, id] {
                if (const auto driver = weak.lock()) driver->cancel(id);
              });
            });
          }
          auto completion = erase_completion<HttpResponse>(std::move(handler));
          asio::dispatch(self->executor_, [self, id, h = std::move(h), c = std::move(completion)]() mutable {
            self->start(std::move(h), id, std::move(c));
          });
        },
        asio::use_awaitable, std::move(hop));
  }

  struct Transfer;
  struct Watch;

  // A finished transfer's answer, kept until curl has returned.
  struct Ready {
    std::unique_ptr<Completion<HttpResponse>> completion;
    HttpResponse result;
  };

 private:
  static int on_socket(CURL* easy, curl_socket_t socket, int what, void* user, void* per_socket) noexcept;
  static int on_timer(CURLM* multi, long timeout_ms, void* user) noexcept;
  static curl_socket_t on_open_socket(void* user, curlsocktype purpose, curl_sockaddr* address) noexcept;
  static int on_close_socket(void* user, curl_socket_t socket) noexcept;

  void start(Hop hop, std::uint64_t id, std::unique_ptr<Completion<HttpResponse>> completion);
  void add(std::unique_ptr<Transfer> transfer);
  void cancel(std::uint64_t id);
  void watch(CURL* easy, curl_socket_t socket, int what);
  void arm(const std::shared_ptr<Watch>& watch);
  void rearm(const std::shared_ptr<Watch>& watch);
  void forget(curl_socket_t socket) noexcept;
  void forget_all() noexcept;
  void fail_later(CURL* easy, const char* why) noexcept;
  void settle();
  void set_timer(long timeout_ms);
  void wait_for(std::chrono::steady_clock::time_point when);
  void on_due();
  void act(curl_socket_t socket, int events);
  void act_on_all();
  void after_curl();
  void nudge_connecting();
  void finish(CURL* easy, CURLcode code);
  void hand_back(bool here);
  CURL* take_handle();
  void keep_handle(CURL* easy) noexcept;

  asio::any_io_executor executor_;
  std::string user_agent_;
  std::optional<std::string> ca_file_;
  CURLM* multi_ = nullptr;
  // When curl wants to be called for its timeouts; none: never. The timer may be set
  // earlier than that (it is then set again when it fires), never later.
  std::optional<std::chrono::steady_clock::time_point> due_;
  asio::steady_timer timer_;
  std::optional<std::chrono::steady_clock::time_point> timer_set_for_;
  bool kick_posted_ = false;
  // Set only while some transfer is still connecting.
  asio::steady_timer nudge_timer_;
  bool nudge_set_ = false;
  // A timeout curl asked for that could not be set inside its callback: set once curl
  // has returned.
  std::optional<long> unset_timeout_;
  // Some transfer failed inside a callback and ends once curl has returned.
  bool failures_pending_ = false;
  WatchCheck watch_check_;
  std::atomic<std::uint64_t> last_id_ = 0;
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> active_;
  std::unordered_map<curl_socket_t, std::shared_ptr<Watch>> watches_;
  // Answers waiting to go out: curl is never re-entered from a resumed coroutine.
  std::vector<Ready> ready_;
  // Handles of finished transfers, reset and kept for the next ones.
  std::vector<CURL*> spare_handles_;
};
