#pragma once
// The test host's loopback HTTP/1.1 server, on the tests' loopback HTTP core: one request
// per connection, except the server-sent event stream, which stays open. Runs on the
// io_context it is given.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "common/result.hpp"
#include "loopback_http.hpp"

struct HostRoutes {
  // POST /invoke/<command>: the reply arrives through the callback, from any thread.
  std::function<void(std::string command, std::string body, std::function<void(Result<std::string>)> reply)> invoke;
  std::function<std::string()> tray_json;
  std::function<std::string()> notifications_json;
  // Where GET / and the page's other files come from; none: no page is served.
  std::optional<std::filesystem::path> page_dir;
};

class HostServer {
 public:
  HostServer(asio::io_context& io, unsigned short port, HostRoutes routes);
  ~HostServer();
  HostServer(const HostServer&) = delete;
  HostServer& operator=(const HostServer&) = delete;

  unsigned short port() const;
  // Sends one "statuses" event to every open /events stream; safe from any thread.
  void broadcast_statuses(std::string statuses_json);

  struct Stream;

 private:
  asio::awaitable<void> serve(asio::ip::tcp::socket socket);
  asio::awaitable<void> stream_events(asio::ip::tcp::socket socket);

  asio::io_context& io_;
  asio::ip::tcp::acceptor acceptor_;
  HostRoutes routes_;
  // Touched on the io_context's thread only.
  std::set<std::shared_ptr<Stream>> streams_;
};
