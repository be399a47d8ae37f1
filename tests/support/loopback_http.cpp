#include "loopback_http.hpp"

#include <algorithm>
#include <sstream>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

namespace {

using asio::ip::tcp;

constexpr std::size_t body_limit = 16 * 1024 * 1024;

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

}  // namespace

bool has_header(const HeaderList& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return ascii_iequals(h.first, name); });
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (ascii_iequals(key, name)) return value;
  }
  return std::nullopt;
}

std::optional<std::pair<RecordedRequest, std::size_t>> parse_request_head(std::string_view head) {
  const auto line_end = head.find("\r\n");
  std::istringstream line(std::string(head.substr(0, line_end)));
  RecordedRequest request;
  std::string target;
  std::string version;
  if (!(line >> request.method >> target >> version)) return std::nullopt;
  const auto question = target.find('?');
  request.path = target.substr(0, question);
  if (question != std::string::npos) request.query = target.substr(question + 1);

  std::string_view rest = line_end == std::string_view::npos ? "" : head.substr(line_end + 2);
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    const std::string_view header = rest.substr(0, end);
    if (const auto colon = header.find(':'); colon != std::string_view::npos) {
      request.headers.emplace_back(std::string(header.substr(0, colon)), std::string(trim(header.substr(colon + 1))));
    }
    rest = end == std::string_view::npos ? "" : rest.substr(end + 2);
  }
  std::size_t length = 0;
  try {
    length = std::stoul(request.header("Content-Length").value_or("0"));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (length > body_limit) return std::nullopt;
  return std::pair{std::move(request), length};
}

std::string response_head(int status, const HeaderList& headers) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason_of(status) + "\r\n";
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  return head + "\r\n";
}

tcp::acceptor loopback_acceptor(asio::io_context& io, unsigned short port, const char* address) {
  const tcp::endpoint endpoint(asio::ip::make_address(address), port);
  tcp::acceptor acceptor(io);
  acceptor.open(endpoint.protocol());
  acceptor.set_option(tcp::acceptor::reuse_address(true));
  acceptor.bind(endpoint);
  acceptor.listen();
  return acceptor;
}

asio::awaitable<void> accept_each(tcp::acceptor& acceptor, std::function<asio::awaitable<void>(tcp::socket)> serve) {
  for (;;) {
    asio::error_code failure;
    tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, failure));
    if (failure == asio::error::operation_aborted || !acceptor.is_open()) co_return;
    if (!failure) asio::co_spawn(acceptor.get_executor(), serve(std::move(socket)), asio::detached);
  }
}
