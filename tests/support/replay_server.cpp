#include "replay_server.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <thread>

#include <asio.hpp>
#include <asio/ssl.hpp>

namespace {

using asio::ip::tcp;

bool iequals(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

const char* reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

bool has_header(const std::vector<std::pair<std::string, std::string>>& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return iequals(h.first, name); });
}

// Parses a request head (request line and header lines, without the blank line).
RecordedRequest parse_head(std::string_view head) {
  RecordedRequest request;
  const auto line_end = head.find("\r\n");
  const std::string_view line = head.substr(0, line_end);
  const auto first = line.find(' ');
  const auto second = line.find(' ', first + 1);
  request.method = std::string(line.substr(0, first));
  const std::string_view target = line.substr(first + 1, second - first - 1);
  const auto question = target.find('?');
  request.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) request.query = std::string(target.substr(question + 1));
  std::string_view rest = line_end == std::string_view::npos ? "" : head.substr(line_end + 2);
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    const std::string_view header = rest.substr(0, end);
    if (const auto colon = header.find(':'); colon != std::string_view::npos) {
      request.headers.emplace_back(std::string(header.substr(0, colon)), std::string(trim(header.substr(colon + 1))));
    }
    rest = end == std::string_view::npos ? "" : rest.substr(end + 2);
  }
  return request;
}

bool is_chunked(ReplyFault fault) { return fault == ReplyFault::unfinished_chunks || fault == ReplyFault::endless; }

std::string chunk(std::string_view data) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return size + std::string(data) + "\r\n";
}

std::string response_head(const Reply& reply, std::size_t content_length) {
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason_of(reply.status) + "\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  const bool bodiless = reply.status < 200 || reply.status == 204 || reply.status == 304;
  if (is_chunked(reply.fault)) {
    head += "Transfer-Encoding: chunked\r\n";
  } else if (!bodiless && !has_header(reply.headers, "Content-Length")) {
    head += "Content-Length: " + std::to_string(content_length) + "\r\n";
  }
  return head + "\r\n";
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

Reply json_reply(std::string body, int status) {
  return Reply{status, {{"Content-Type", "application/json"}}, std::move(body)};
}

Reply redirect_reply(int status, std::string location) { return Reply{status, {{"Location", std::move(location)}}, ""}; }

struct ReplayServer::State {
  std::optional<asio::ssl::context> ssl;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;

  mutable std::mutex mutex;
  std::map<std::pair<std::string, std::string>, Handler> routes;
  std::vector<RecordedRequest> log;

  Reply answer(const RecordedRequest& request) {
    Handler handler;
    {
      std::lock_guard lock(mutex);
      log.push_back(request);
      if (auto it = routes.find({request.method, request.path}); it != routes.end()) handler = it->second;
    }
    if (!handler) return Reply{404, {}, "no reply for " + request.method + " " + request.path};
    return handler(request);
  }

  // Reads one request; none when the peer closed the connection.
  template <class Stream>
  asio::awaitable<std::optional<RecordedRequest>> read_request(Stream& stream, std::string& buffer) {
    asio::error_code ec;
    const std::size_t head_size =
        co_await asio::async_read_until(stream, asio::dynamic_buffer(buffer), "\r\n\r\n",
                                        asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return std::nullopt;
    RecordedRequest request = parse_head(std::string_view(buffer).substr(0, head_size - 4));
    const std::size_t length = std::stoul(request.header("Content-Length").value_or("0"));
    while (buffer.size() < head_size + length) {
      char chunk[4096];
      const std::size_t n =
          co_await stream.async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return std::nullopt;
      buffer.append(chunk, n);
    }
    request.body = buffer.substr(head_size, length);
    buffer.erase(0, head_size + length);
    co_return request;
  }

  template <class Stream>
  asio::awaitable<void> serve(Stream& stream) {
    std::string buffer;
    for (;;) {
      auto request = co_await read_request(stream, buffer);
      if (!request) co_return;
      const Reply reply = answer(*request);
      if (reply.delay.count() > 0) {
        asio::steady_timer timer(io, reply.delay);
        co_await timer.async_wait(asio::use_awaitable);
      }
      auto& socket = stream.lowest_layer();
      if (reply.fault == ReplyFault::reset) {
        socket.set_option(asio::socket_base::linger(true, 0));
        socket.close();
        co_return;
      }
      const bool stall = reply.fault == ReplyFault::stall;
      const bool short_body = stall || reply.fault == ReplyFault::cut;
      std::string out = response_head(reply, reply.body.size() + (short_body ? 16 : 0));
      if (request->method != "HEAD") out += is_chunked(reply.fault) ? chunk(reply.body) : reply.body;
      co_await asio::async_write(stream, asio::buffer(out), asio::use_awaitable);
      if (reply.fault == ReplyFault::endless) {
        const std::string more = chunk(std::string(64 * 1024, 'x'));
        for (;;) co_await asio::async_write(stream, asio::buffer(more), asio::use_awaitable);
      }
      if (reply.fault == ReplyFault::cut || reply.fault == ReplyFault::unfinished_chunks) co_return;
      if (stall) {
        asio::steady_timer forever(io, std::chrono::hours(1));
        co_await forever.async_wait(asio::use_awaitable);
      }
      if (iequals(request->header("Connection").value_or(""), "close")) co_return;
    }
  }

  asio::awaitable<void> session(tcp::socket socket) {
    try {
      if (ssl) {
        asio::ssl::stream<tcp::socket> stream(std::move(socket), *ssl);
        co_await stream.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
        co_await serve(stream);
      } else {
        co_await serve(socket);
      }
    } catch (const std::exception&) {
      // The client went away or refused the handshake: the test sees that on its side.
    }
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      asio::error_code ec;
      tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
      if (!ec) asio::co_spawn(io, session(std::move(socket)), asio::detached);
    }
  }
};

ReplayServer::ReplayServer(std::optional<TlsFiles> tls) : state_(std::make_unique<State>()), tls_(tls.has_value()) {
  if (tls) {
    state_->ssl.emplace(asio::ssl::context::tls_server);
    state_->ssl->use_certificate_chain_file(tls->cert_chain.string());
    state_->ssl->use_private_key_file(tls->private_key.string(), asio::ssl::context::pem);
  }
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  state_->acceptor.open(endpoint.protocol());
  state_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen();
  port_ = state_->acceptor.local_endpoint().port();
  asio::co_spawn(state_->io, state_->accept_loop(), asio::detached);
  state_->thread = std::thread([state = state_.get()] { state->io.run(); });
}

ReplayServer::~ReplayServer() {
  state_->io.stop();
  state_->thread.join();
}

std::string ReplayServer::base_url(std::string_view host) const {
  return std::string(tls_ ? "https://" : "http://") + std::string(host) + ":" + std::to_string(port_);
}

void ReplayServer::on(const std::string& method, const std::string& path, Reply reply) {
  on(method, path, Handler([reply = std::move(reply)](const RecordedRequest&) { return reply; }));
}

void ReplayServer::on(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->routes[{method, path}] = std::move(handler);
}

std::vector<RecordedRequest> ReplayServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->log;
}

std::vector<RecordedRequest> ReplayServer::requests_to(std::string_view path) const {
  std::lock_guard lock(state_->mutex);
  std::vector<RecordedRequest> matching;
  std::copy_if(state_->log.begin(), state_->log.end(), std::back_inserter(matching),
               [&](const RecordedRequest& r) { return r.path == path; });
  return matching;
}
