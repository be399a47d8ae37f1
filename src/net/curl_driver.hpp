#pragma once
// One curl multi handle and the thread that drives it. It performs single transfers
// (no redirects: the client follows those itself) and hands each result back to the
// awaiting coroutine on that coroutine's own executor.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/use_awaitable.hpp>
#include <curl/curl.h>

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
  // Stop as soon as the final response head has arrived.
  bool stop_at_head = false;
  // The most bytes of the response body kept; more stops the transfer.
  std::size_t body_limit = 0;
};


class CurlDriver {
 public:
  CurlDriver(std::string user_agent, std::optional<std::string> ca_file);
  // Transfers still running are finished with a failure; their coroutines' executors
  // must still be alive.
  ~CurlDriver();
  CurlDriver(const CurlDriver&) = delete;
  CurlDriver& operator=(const CurlDriver&) = delete;

  asio::awaitable<HttpResponse> perform(Hop hop) {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(HttpResponse)>(
        [this](auto handler, Hop h) { start(std::move(h), std::make_unique<CompletionOf<decltype(handler)>>(std::move(handler), *this)); },
        asio::use_awaitable, std::move(hop));
  }

  struct Transfer;

 private:
  struct Completion {
    virtual ~Completion() = default;
    virtual void complete(HttpResponse result) = 0;
    // Names the transfer for a cancellation.
    std::uint64_t id = 0;
  };

  template <class Handler>
  struct CompletionOf final : Completion {
    CompletionOf(Handler h, CurlDriver& driver)
        : handler(std::move(h)),
          work(asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked)) {
      id = driver.next_id();
      auto slot = asio::get_associated_cancellation_slot(handler);
      if (slot.is_connected()) slot.assign([&driver, id = id](asio::cancellation_type) { driver.cancel(id); });
    }
    void complete(HttpResponse result) override {
      auto executor = work;
      asio::post(executor, [h = std::move(handler), r = std::move(result)]() mutable {
        asio::get_associated_cancellation_slot(h).clear();
        std::move(h)(std::move(r));
      });
    }
    Handler handler;
    decltype(asio::prefer(std::declval<asio::associated_executor_t<Handler>>(),
                          asio::execution::outstanding_work.tracked)) work;
  };

  void start(Hop hop, std::unique_ptr<Completion> completion);
  void cancel(std::uint64_t id);
  std::uint64_t next_id();
  void run();
  void finish(CURL* easy, CURLcode code);

  std::string user_agent_;
  std::optional<std::string> ca_file_;
  CURLM* multi_;

  std::mutex mutex_;
  std::vector<std::unique_ptr<Transfer>> incoming_;
  std::vector<std::uint64_t> cancelled_;
  std::uint64_t last_id_ = 0;
  bool stopping_ = false;

  // Touched by the driver thread only.
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> active_;
  std::thread thread_;
};
