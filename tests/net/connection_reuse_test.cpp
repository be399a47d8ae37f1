// Connections outlive their requests: head-only requests keep theirs when the body left
// to read is short (and give it up when it is long), a round of concurrent requests finds
// every connection of the round before it, and a request whose kept connection died is
// sent again on a fresh one.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include "counting_server.hpp"
#include "net/http_client.hpp"
#include "run_awaitable.hpp"
#include "test_loop.hpp"

namespace {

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

// Eight requests to `url` at once, as a poll cycle sends them; gives their statuses.
std::vector<long> eight_at_once(HttpClient& client, const std::string& url) {
  asio::thread_pool pool(2);
  std::vector<std::future<HttpResponse>> results;
  for (int i = 0; i < 8; ++i) {
    HttpRequest request;
    request.url = url;
    results.push_back(asio::co_spawn(pool, client.send(std::move(request)), asio::use_future));
  }
  std::vector<long> statuses;
  for (auto& result : results) statuses.push_back(result.get().status);
  pool.join();
  return statuses;
}

TEST(ConnectionPool, KeepsEveryConnectionOfAConcurrentRoundForTheNext) {
  CountingServer server(reply_with_body(10), std::chrono::milliseconds(50));
  HttpClient client(test_loop());
  for (int round = 0; round < 2; ++round) {
    for (const long status : eight_at_once(client, server.url())) EXPECT_EQ(status, 200);
  }
  EXPECT_EQ(server.connections(), 8);
}

// Once the server has hung up on a pooled connection, the next request must open a new
// connection (which may get the same descriptor number) and still be answered.
TEST(ConnectionPool, ReplacesAConnectionTheServerClosedWhileItWaited) {
  CountingServer server(reply_with_body(10), {}, HangUp::after_reply);
  HttpClient client(test_loop());
  for (int i = 0; i < 3; ++i) {
    HttpRequest request;
    request.url = server.url();
    EXPECT_EQ(run_awaitable(client.send(std::move(request))).status, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(server.connections(), 3);
}

// A server that closes a kept connection as the next request arrives on it, as one does
// that times out idle connections just as they are reused, leaves a pool of connections
// that each die on their next request. A request sent again must go out on a fresh
// connection: on another kept one it would die again, and curl gives up after five tries.
TEST(ConnectionPool, SendsARequestAgainOnAFreshConnectionWhenItsKeptOneDied) {
  CountingServer server(reply_with_body(10), std::chrono::milliseconds(50), HangUp::on_next_request);
  HttpClient client(test_loop());
  for (const long status : eight_at_once(client, server.url())) ASSERT_EQ(status, 200);
  ASSERT_EQ(server.connections(), 8);

  HttpRequest request;
  request.url = server.url();
  const HttpResponse response = run_awaitable(client.send(std::move(request)));
  EXPECT_EQ(response.status, 200) << response.failure;
  EXPECT_EQ(server.connections(), 9);
}

}  // namespace
