#include "http_server.hpp"

#include <deque>
#include <fstream>
#include <map>
#include <sstream>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

using asio::ip::tcp;

namespace {

constexpr auto quiet = asio::experimental::as_tuple(asio::use_awaitable);

struct Response {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  std::string body;
};

std::string content_type_of(const std::filesystem::path& file) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".json", "application/json"},
      {".woff2", "font/woff2"},
  };
  const auto it = types.find(file.extension().string());
  return it == types.end() ? "application/octet-stream" : it->second;
}

// A file of the page folder; paths that climb out of it are not served.
Response page_file(const std::filesystem::path& root, const std::string& path) {
  const std::string relative = path == "/" ? "index.html" : path.substr(1);
  if (relative.find("..") != std::string::npos) return {404, "text/plain", "not found"};
  const std::filesystem::path wanted = root / relative;
  std::ifstream file(wanted, std::ios::binary);
  if (!file) return {404, "text/plain", "not found"};
  std::ostringstream content;
  content << file.rdbuf();
  return {200, content_type_of(wanted), content.str()};
}

std::string response_text(const Response& response) {
  return response_head(response.status, {{"Content-Type", response.content_type},
                                         {"Content-Length", std::to_string(response.body.size())},
                                         {"Cache-Control", "no-store"},
                                         {"Connection", "close"}}) +
         response.body;
}

}  // namespace

struct HostServer::Stream {
  explicit Stream(tcp::socket s) : socket(std::move(s)), bell(socket.get_executor()) {}
  tcp::socket socket;
  std::deque<std::string> queue;
  asio::steady_timer bell;
};

HostServer::HostServer(asio::io_context& io, unsigned short port, HostRoutes routes)
    : io_(io), acceptor_(loopback_acceptor(io, port)), routes_(std::move(routes)) {
  asio::co_spawn(io_, accept_each(acceptor_, [this](tcp::socket socket) { return serve(std::move(socket)); }),
                 asio::detached);
}

HostServer::~HostServer() = default;

unsigned short HostServer::port() const { return acceptor_.local_endpoint().port(); }

void HostServer::broadcast_statuses(std::string statuses_json) {
  asio::post(io_, [this, event = "event: statuses\ndata: " + statuses_json + "\n\n"] {
    for (const auto& stream : streams_) {
      stream->queue.push_back(event);
      stream->bell.cancel();
    }
  });
}

asio::awaitable<void> HostServer::serve(tcp::socket socket) {
  std::string buffer;
  auto incoming = co_await read_request(socket, buffer);
  if (incoming.outcome == ReadOutcome::closed) co_return;
  Response response{400, "text/plain", "bad request"};
  if (incoming.outcome == ReadOutcome::request) {
    RecordedRequest& request = incoming.request;
    if (request.method == "GET" && request.path == "/events") {
      co_await stream_events(std::move(socket));
      co_return;
    }
    if (request.method == "POST" && request.path.starts_with("/invoke/")) {
      std::optional<Result<std::string>> reply;
      asio::steady_timer bell(io_, asio::steady_timer::time_point::max());
      routes_.invoke(request.path.substr(8), std::move(request.body), [&](Result<std::string> answer) {
        asio::post(io_, [&, answer = std::move(answer)] {
          reply.emplace(answer);
          bell.cancel();
        });
      });
      while (!reply) co_await bell.async_wait(quiet);
      response = reply->ok() ? Response{200, "application/json", reply->value()}
                             : Response{400, "text/plain; charset=utf-8", reply->error()};
    } else if (request.method == "GET" && request.path == "/tray") {
      response = {200, "application/json", routes_.tray_json()};
    } else if (request.method == "GET" && request.path == "/notifications") {
      response = {200, "application/json", routes_.notifications_json()};
    } else if (request.method == "GET" && routes_.page_dir) {
      response = page_file(*routes_.page_dir, request.path);
    } else {
      response = {404, "text/plain", "not found"};
    }
  }
  co_await asio::async_write(socket, asio::buffer(response_text(response)), quiet);
  asio::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
}

asio::awaitable<void> HostServer::stream_events(tcp::socket socket) {
  auto stream = std::make_shared<Stream>(std::move(socket));
  // The opening comment tells a client the stream is live before the first event.
  stream->queue.push_back(
      response_head(
          200, {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-store"}, {"Connection", "keep-alive"}}) +
      ": live\n\n");
  streams_.insert(stream);
  for (;;) {
    while (stream->queue.empty()) {
      stream->bell.expires_at(asio::steady_timer::time_point::max());
      co_await stream->bell.async_wait(quiet);
    }
    auto [failure, _] = co_await asio::async_write(stream->socket, asio::buffer(stream->queue.front()), quiet);
    if (failure) break;
    stream->queue.pop_front();
  }
  streams_.erase(stream);
}
