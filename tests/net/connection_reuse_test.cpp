// Head-only requests keep their connection for the next request when the body left to
// read is short, and give it up when it is long.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "net/http_client.hpp"
#include "run_awaitable.hpp"
#include "test_loop.hpp"

namespace {

using asio::ip::tcp;

// Answers every request on every connection with one fixed reply and counts the
// connections it accepted. The replay server does not say how many connections it saw.
class CountingServer {
 public:
  explicit CountingServer(std::string reply) : reply_(std::move(reply)) {
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(endpoint.protocol());
    acceptor_.bind(endpoint);
    acceptor_.listen();
    asio::co_spawn(io_, accept_loop(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~CountingServer() {
    io_.stop();
    thread_.join();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/"; }
  int connections() const { return connections_; }

 private:
  asio::awaitable<void> accept_loop() {
    for (;;) {
      tcp::socket socket = co_await acceptor_.async_accept(asio::use_awaitable);
      ++connections_;
      asio::co_spawn(io_, session(std::move(socket)), asio::detached);
    }
  }
  asio::awaitable<void> session(tcp::socket socket) {
    std::string request;
    for (;;) {
      const std::size_t head = co_await asio::async_read_until(socket, asio::dynamic_buffer(request), "\r\n\r\n",
                                                               asio::use_awaitable);
      request.erase(0, head);
      co_await asio::async_write(socket, asio::buffer(reply_), asio::use_awaitable);
    }
  }

  std::string reply_;
  asio::io_context io_;
  tcp::acceptor acceptor_{io_};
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
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n" + std::string(length, 'x');
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, HeadOnlyConnection,
    testing::Values(ReuseCase{"short_body", "GET", reply_with_body(100), 1},
                    ReuseCase{"chunked_body", "GET",
                              "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 1},
                    ReuseCase{"head_request", "HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", 1},
                    ReuseCase{"long_body", "GET", reply_with_body(1024 * 1024), 3}),
    [](const auto& info) { return info.param.name; });

}  // namespace
