#pragma once
// One transfer of the curl driver and what curl calls back with while it runs: the head
// and body are kept within their limits, and a head-only answer goes out as soon as its
// head is complete.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "net/curl_driver.hpp"
#include "net/http_client.hpp"
#include "net/url.hpp"

struct CurlDriver::Transfer {
  ~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
  }

  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  // Reached through the transfer from curl's open-socket callback.
  CurlDriver* driver = nullptr;
  // Where the answer waits until curl has returned (the driver's queue).
  std::vector<CurlDriver::Ready>* ready = nullptr;
  CurlUrl url;
  // Names the transfer for a cancellation.
  std::uint64_t id = 0;
  std::unique_ptr<Completion<HttpResponse>> completion;
  // From its start, and from each socket curl opens for it, until its request goes out on
  // a connection made or picked from the pool; curl does not always ask to be called while
  // it connects (see CurlDriver::nudge_connecting).
  bool connecting = true;
  bool stop_at_head = false;
  bool stopped_at_head = false;
  bool nobody = false;
  // The head-only response went out with its head; the body is read only to keep the
  // connection (completion is then empty).
  bool draining = false;
  std::size_t drained = 0;
  std::size_t body_limit = 0;
  std::size_t head_bytes = 0;
  // When a timeout of curl's is a stall rather than the time limit.
  long stall_seconds = 0;
  std::chrono::steady_clock::time_point time_limit;
  // Why a callback stopped the transfer; curl's own text would only say that it did.
  const char* stopped_because = nullptr;
  // The event loop could not do what curl asked for it: it ends, with stopped_because,
  // once curl has returned.
  bool failed_in_callback = false;
  char error[CURL_ERROR_SIZE] = {};

  // The head being read; 1xx heads are replaced by the next one.
  long head_status = 0;
  std::string head_reason;
  std::vector<std::pair<std::string, std::string>> head_headers;
  // The body as it arrives; handed out only when the transfer ends well.
  std::string body;
  HttpResponse result;
};

// curl's header, write and connected callbacks; `user` is the Transfer. They never throw:
// a fault fails the transfer instead.
size_t on_transfer_header(char* data, size_t size, size_t count, void* user) noexcept;
size_t on_transfer_body(char* data, size_t size, size_t count, void* user) noexcept;
int on_transfer_connected(void* user, char* remote_ip, char* local_ip, int remote_port, int local_port) noexcept;
