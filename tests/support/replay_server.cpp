#include "replay_server.hpp"

#include <algorithm>
#include <cstdio>
#include <thread>

#include <asio.hpp>
#include <asio/ssl.hpp>

namespace {

using asio::ip::tcp;

bool is_chunked(ReplyFault fault) { return fault == ReplyFault::unfinished_chunks || fault == ReplyFault::endless; }

std::string chunk(std::string_view data) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return size + std::string(data) + "\r\n";
}

// The reply's head; a length the reply does not give itself is added where a body may
// follow, unless the body comes in chunks.
std::string head_of(const Reply& reply, std::size_t content_length) {
  HeaderList headers = reply.headers;
  const bool bodiless = reply.status < 200 || reply.status == 204 || reply.status == 304;
  if (is_chunked(reply.fault)) {
    headers.emplace_back("Transfer-Encoding", "chunked");
  } else if (!bodiless && !has_header(headers, "Content-Length")) {
    headers.emplace_back("Content-Length", std::to_string(content_length));
  }
  return response_head(reply.status, headers);
}

}  // namespace

Reply json_reply(std::string body, int status) {
  return Reply{status, {{"Content-Type", "application/json"}}, std::move(body)};
}

Reply redirect_reply(int status, std::string location) {
  return Reply{status, {{"Location", std::move(location)}}, ""};
}

struct ReplayServer::State {
  std::optional<asio::ssl::context> ssl;
  asio::io_context io;
  tcp::acceptor acceptor = loopback_acceptor(io);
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

  // Holds the connection open until the server stops.
  asio::awaitable<void> hold() {
    asio::steady_timer forever(io, std::chrono::hours(1));
    co_await forever.async_wait(asio::use_awaitable);
  }

  template <class Stream>
  asio::awaitable<void> trickle(Stream& stream, std::string_view body) {
    constexpr std::size_t pieces = 16;
    const std::size_t piece = (body.size() + pieces - 1) / pieces;
    for (std::size_t at = 0; at < body.size(); at += piece) {
      asio::steady_timer pause(io, std::chrono::milliseconds(250));
      co_await pause.async_wait(asio::use_awaitable);
      co_await asio::async_write(stream, asio::buffer(body.substr(at, piece)), asio::use_awaitable);
    }
  }

  template <class Stream>
  asio::awaitable<void> serve(Stream& stream) {
    std::string buffer;
    for (;;) {
      auto incoming = co_await read_request(stream, buffer);
      if (incoming.outcome != ReadOutcome::request) co_return;
      const RecordedRequest& request = incoming.request;
      const Reply reply = answer(request);
      if (reply.delay.count() > 0) {
        asio::steady_timer timer(io, reply.delay);
        co_await timer.async_wait(asio::use_awaitable);
      }
      if (reply.fault == ReplyFault::silent) {
        co_await hold();
        co_return;
      }
      auto& socket = stream.lowest_layer();
      if (reply.fault == ReplyFault::reset) {
        socket.set_option(asio::socket_base::linger(true, 0));
        socket.close();
        co_return;
      }
      const bool stall = reply.fault == ReplyFault::stall;
      const bool short_body = stall || reply.fault == ReplyFault::cut;
      std::string out = head_of(reply, reply.body.size() + (short_body ? 16 : 0));
      const std::string_view body = request.method != "HEAD" ? std::string_view(reply.body) : "";
      const bool trickling = reply.fault == ReplyFault::trickle;
      if (!trickling) out += is_chunked(reply.fault) ? chunk(body) : std::string(body);
      co_await asio::async_write(stream, asio::buffer(out), asio::use_awaitable);
      if (trickling) co_await trickle(stream, body);
      if (reply.fault == ReplyFault::endless) {
        const std::string more = chunk(std::string(64 * 1024, 'x'));
        for (;;) co_await asio::async_write(stream, asio::buffer(more), asio::use_awaitable);
      }
      if (reply.fault == ReplyFault::cut || reply.fault == ReplyFault::unfinished_chunks) co_return;
      if (stall) co_await hold();
      if (ascii_iequals(request.header("Connection").value_or(""), "close")) co_return;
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
};

ReplayServer::ReplayServer(std::optional<TlsFiles> tls) : state_(std::make_unique<State>()), tls_(tls.has_value()) {
  if (tls) {
    state_->ssl.emplace(asio::ssl::context::tls_server);
    state_->ssl->use_certificate_chain_file(tls->cert_chain.string());
    state_->ssl->use_private_key_file(tls->private_key.string(), asio::ssl::context::pem);
  }
  port_ = state_->acceptor.local_endpoint().port();
  asio::co_spawn(state_->io,
                 accept_each(state_->acceptor,
                             [state = state_.get()](tcp::socket socket) { return state->session(std::move(socket)); }),
                 asio::detached);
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
