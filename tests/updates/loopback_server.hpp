#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the update tests: fixed replies by path, and
// a record of every request head it received.
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

class LoopbackServer {
 public:
  struct Reply {
    int status = 200;
    std::string reason = "OK";
    std::string body;
  };
  struct Request {
    std::string path;
    std::string head;  // request line and headers as received
  };

  LoopbackServer() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    asio::co_spawn(io_, listen(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~LoopbackServer() {
    io_.stop();
    thread_.join();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + path;
  }

  void serve(const std::string& path, Reply reply) {
    const std::lock_guard lock(mutex_);
    replies_[path] = std::move(reply);
  }

  std::vector<Request> requests(const std::string& path) const {
    const std::lock_guard lock(mutex_);
    std::vector<Request> matching;
    for (const auto& r : requests_) {
      if (r.path == path) matching.push_back(r);
    }
    return matching;
  }

 private:
  asio::awaitable<void> listen() {
    for (;;) {
      auto socket = co_await acceptor_.async_accept(asio::use_awaitable);
      asio::co_spawn(io_, answer(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> answer(asio::ip::tcp::socket socket) {
    asio::streambuf input;
    const auto size = co_await asio::async_read_until(socket, input, "\r\n\r\n", asio::use_awaitable);
    std::string head(asio::buffers_begin(input.data()), asio::buffers_begin(input.data()) + size);
    const auto start = head.find(' ') + 1;
    const std::string path = head.substr(start, head.find(' ', start) - start);
    Reply reply{404, "Not Found", ""};
    {
      const std::lock_guard lock(mutex_);
      requests_.push_back({path, head});
      if (const auto found = replies_.find(path); found != replies_.end()) reply = found->second;
    }
    const std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason +
                            "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                            "\r\nConnection: close\r\n\r\n" + reply.body;
    co_await asio::async_write(socket, asio::buffer(out), asio::use_awaitable);
  }

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Reply> replies_;
  std::vector<Request> requests_;
};
