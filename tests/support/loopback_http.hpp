#pragma once
// The HTTP/1.1 plumbing under both loopback servers of the tests (the replay server and
// the test host): a listener on 127.0.0.1, reading one request off a stream, and the head
// of a response. Each server decides what to answer and how long a connection lives.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include "common/text.hpp"

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string path;
  // The raw query after "?", empty when there is none.
  std::string query;
  HeaderList headers;
  std::string body;

  // The first header of that name (case-insensitive), none when it is absent.
  std::optional<std::string> header(std::string_view name) const;
};

bool has_header(const HeaderList& headers, std::string_view name);

// A request head (request line and header lines, without the blank line) and the length of
// the body that follows; none when the request line or the length does not parse, or the
// body would be larger than any test sends.
std::optional<std::pair<RecordedRequest, std::size_t>> parse_request_head(std::string_view head);

// The status line and exactly these header lines, then the blank line.
std::string response_head(int status, const HeaderList& headers);

// A listener on a loopback address, 127.0.0.1 unless told; port 0 takes a free one.
asio::ip::tcp::acceptor loopback_acceptor(asio::io_context& io, unsigned short port = 0,
                                          const char* address = "127.0.0.1");

// Accepts connections until the listener closes, each served by its own coroutine.
asio::awaitable<void> accept_each(asio::ip::tcp::acceptor& acceptor,
                                  std::function<asio::awaitable<void>(asio::ip::tcp::socket)> serve);

enum class ReadOutcome { request, closed, malformed };

struct IncomingRequest {
  ReadOutcome outcome = ReadOutcome::closed;
  RecordedRequest request;
};

// Reads one request off `stream`. `buffer` keeps what arrived past its end for the next
// request on the same connection.
template <class Stream>
asio::awaitable<IncomingRequest> read_request(Stream& stream, std::string& buffer) {
  constexpr std::size_t head_limit = 64 * 1024;
  asio::error_code failure;
  const std::size_t head_size = co_await asio::async_read_until(
      stream, asio::dynamic_buffer(buffer, head_limit), "\r\n\r\n", asio::redirect_error(asio::use_awaitable, failure));
  if (failure) co_return IncomingRequest{};
  auto parsed = parse_request_head(std::string_view(buffer).substr(0, head_size - 4));
  if (!parsed) co_return IncomingRequest{ReadOutcome::malformed, {}};
  auto& [request, length] = *parsed;
  while (buffer.size() < head_size + length) {
    char chunk[4096];
    const std::size_t n =
        co_await stream.async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, failure));
    if (failure) co_return IncomingRequest{};
    buffer.append(chunk, n);
  }
  request.body = buffer.substr(head_size, length);
  buffer.erase(0, head_size + length);
  co_return IncomingRequest{ReadOutcome::request, std::move(request)};
}
