// Connections outlive their requests: head-only requests keep theirs when the body left
// to read is short (and give it up when it is long), and a round of concurrent requests
// finds every connection of the round before it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>

#include "loopback_http.hpp"
#include "net/http_client.hpp"
#include "run_awaitable.hpp"
#include "test_loop.hpp"

namespace {

using asio::ip::tcp;

// Answers every request on every connection with one fixed reply, after `delay`, and
// counts the connections it accepted. A server that hangs up after each reply (without
// saying so) leaves the client a dead connection in its pool.
class CountingServer {
 public:
  explicit CountingServer(std::string reply, std::chrono::milliseconds delay = {}, bool hang_up = false)
      : reply_(std::move(reply)), delay_(delay), hang_up_(hang_up) {
    asio::co_spawn(io_,
                   accept_each(acceptor_,
                               [this](tcp::socket socket) {
                                 ++connections_;
                                 return serve(std::move(socket));
                               }),
                   asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~CountingServer() {
    io_.stop();
    thread_.join();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/"; }
  int connections() const { return connections_; }

 private:
  asio::awaitable<void> serve(tcp::socket socket) {
    std::string buffer;
    while ((co_await read_request(socket, buffer)).outcome == ReadOutcome::request) {
      asio::steady_timer timer(io_, delay_);
      co_await timer.async_wait(asio::use_awaitable);
      co_await asio::async_write(socket, asio::buffer(reply_), asio::use_awaitable);
      if (hang_up_) co_return;
    }
  }

  std::string reply_;
  std::chrono::milliseconds delay_;
  bool hang_up_;
  asio::io_context io_;
  tcp::acceptor acceptor_ = loopback_acceptor(io_);
  std::atomic<int> connections_{0};
  std::thread thread_;
};

struct ReuseCase {
  std::string name;
  std::string method;
  std::string reply;
  int connections;
};

class HeadOnlyConnection : public testing::TestWithParam<ReuseCase> {};

TEST_P(HeadOnlyConnection, IsKeptOnlyForAShortBody) {
  CountingServer server(GetParam().reply);
  HttpClient client(test_loop());
  for (int i = 0; i < 3; ++i) {
    HttpRequest request;
    request.method = GetParam().method;
    request.url = server.url();
    request.head_only = true;
    const HttpResponse response = run_awaitable(client.send(std::move(request)));
    EXPECT_EQ(response.status, 200);
    EXPECT_FALSE(response.body.has_value());
    // The next request must find the drained connection back in the pool.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(server.connections(), GetParam().connections);
}

std::string reply_with_body(std::size_t length) {
  return response_head(200, {{"Content-Length", std::to_string(length)}}) + std::string(length, 'x');
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, HeadOnlyConnection,
    testing::Values(ReuseCase{"short_body", "GET", reply_with_body(100), 1},
                    ReuseCase{"chunked_body", "GET",
                              response_head(200, {{"Transfer-Encoding", "chunked"}}) + "5\r\nhello\r\n0\r\n\r\n", 1},
                    // Transfer codings are named in any case.
                    ReuseCase{"chunked_in_capitals", "GET",
                              response_head(200, {{"Transfer-Encoding", "Chunked"}}) + "5\r\nhello\r\n0\r\n\r\n", 1},
                    ReuseCase{"head_request", "HEAD", response_head(200, {{"Content-Length", "100"}}), 1},
                    ReuseCase{"long_body", "GET", reply_with_body(1024 * 1024), 3}),
    [](const auto& info) { return info.param.name; });

TEST(ConnectionPool, KeepsEveryConnectionOfAConcurrentRoundForTheNext) {
  CountingServer server(reply_with_body(10), std::chrono::milliseconds(50));
  HttpClient client(test_loop());
  asio::thread_pool pool(2);
  for (int round = 0; round < 2; ++round) {
    std::vector<std::future<HttpResponse>> results;
    for (int i = 0; i < 8; ++i) {
      HttpRequest request;
      request.url = server.url();
      results.push_back(asio::co_spawn(pool, client.send(std::move(request)), asio::use_future));
    }
    for (auto& result : results) EXPECT_EQ(result.get().status, 200);
  }
  pool.join();
  EXPECT_EQ(server.connections(), 8);
}

// The pooled connection's socket stays watched between requests; once the server has
// hung up on it, the next request must open a new connection (which may get the same
// descriptor number) and still be answered.
TEST(ConnectionPool, ReplacesAConnectionTheServerClosedWhileItWaited) {
  CountingServer server(reply_with_body(10), {}, true);
  HttpClient client(test_loop());
  for (int i = 0; i < 3; ++i) {
    HttpRequest request;
    request.url = server.url();
    EXPECT_EQ(run_awaitable(client.send(std::move(request))).status, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(server.connections(), 3);
}

}  // namespace
