#pragma once
// A loopback server that answers every request on every connection with one fixed reply,
// after `delay`, and counts the connections it accepted. One that hangs up without saying
// so leaves the client a dead connection in its pool: some time after each reply, as a
// server with a short keep-alive time does, or as the next request arrives on a connection
// it has answered, as one does that times out an idle connection just as it is reused. It
// listens on 127.0.0.1 unless given another loopback address and a port.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "loopback_http.hpp"

enum class HangUp { never, after_reply, on_next_request };

class CountingServer {
 public:
  // `hang_up_after` is how long after each reply a server that hangs up `after_reply` does.
  explicit CountingServer(std::string reply, std::chrono::milliseconds delay = {}, HangUp hang_up = HangUp::never,
                          std::chrono::milliseconds hang_up_after = {}, const char* address = "127.0.0.1",
                          unsigned short port = 0)
      : reply_(std::move(reply)),
        delay_(delay),
        hang_up_(hang_up),
        hang_up_after_(hang_up_after),
        acceptor_(loopback_acceptor(io_, port, address)) {
    asio::co_spawn(io_,
                   accept_each(acceptor_,
                               [this](asio::ip::tcp::socket socket) {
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
  CountingServer(const CountingServer&) = delete;
  CountingServer& operator=(const CountingServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/"; }
  int connections() const { return connections_; }

 private:
  asio::awaitable<void> serve(asio::ip::tcp::socket socket) {
    std::string buffer;
    bool answered = false;
    while ((co_await read_request(socket, buffer)).outcome == ReadOutcome::request) {
      if (answered && hang_up_ == HangUp::on_next_request) co_return;
      asio::steady_timer timer(io_, delay_);
      co_await timer.async_wait(asio::use_awaitable);
      co_await asio::async_write(socket, asio::buffer(reply_), asio::use_awaitable);
      answered = true;
      if (hang_up_ != HangUp::after_reply) continue;
      timer.expires_after(hang_up_after_);
      co_await timer.async_wait(asio::use_awaitable);
      co_return;
    }
  }

  std::string reply_;
  std::chrono::milliseconds delay_;
  HangUp hang_up_;
  std::chrono::milliseconds hang_up_after_;
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::atomic<int> connections_{0};
  std::thread thread_;
};
