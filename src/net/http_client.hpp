#pragma once
// The HTTP client shared by every check, listing and discovery: libcurl driven by one
// multi handle per client on the event loop of one executor, so a request is an
// awaitable and costs no thread of its own.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "common/result.hpp"

struct HttpHeader {
  std::string name;
  std::string value;
  // A credential: dropped when a redirect leaves the original host (Authorization is
  // dropped then whether marked or not).
  bool credential = false;
};

struct BasicAuth {
  std::string user;
  std::string password;
};

// Enough for any API reply, registry record or update manifest.
inline constexpr std::size_t default_body_limit = 4 * 1024 * 1024;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // Appended to the address's own query, form-encoded, in this order.
  std::vector<std::pair<std::string, std::string>> query;
  // With the user agent, the only headers sent (besides those HTTP itself needs: Host,
  // Content-Length, basic auth): no Accept or Content-Type unless named here.
  std::vector<HttpHeader> headers;
  std::optional<BasicAuth> basic_auth;
  // Never sent with GET or HEAD; POST, PUT and PATCH send it even when empty
  // (Content-Length: 0); other methods only when it is not empty.
  std::string body;
  // The response comes at the final head, without its body (body stays empty); only a
  // short body is downloaded afterwards, and dropped, to keep the connection.
  bool head_only = false;
  // The most bytes of the body kept: a longer one stops the transfer, and the response
  // comes without its body.
  std::size_t body_limit = default_body_limit;
};

struct HttpResponse {
  // 0 when no response arrived: not resolved, refused, TLS failed, timed out before the
  // head, too many redirects, an address that does not parse, a request that cannot be
  // built (a header value with a line break).
  long status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;
  // The body, only when it arrived whole: empty when it was cut short (the connection
  // closed before the promised length or the last chunk), passed the request's limit,
  // the time limit passed during it, or it was not asked for (head_only). A cut body is
  // never handed out.
  std::optional<std::string> body;
  // Why no response arrived, or why a response came without its body, for texts and log
  // lines that show it; empty otherwise.
  std::string failure;
  // The time limit passed (before the head when status is 0, else during the body).
  bool timed_out = false;
  // Nothing came for the client's stall limit, well within its time limit (before the head
  // when status is 0, else during the body).
  bool stalled = false;
};

struct HttpSettings {
  std::string user_agent = "quorvel";
  std::chrono::milliseconds total_timeout{10'000};
  // A transfer that gets less than a byte a second for this long, or no connection, ends
  // then, however much of the time limit is left: a long limit lets a slow transfer that
  // keeps moving go on without waiting as long for a server that stopped answering.
  std::optional<std::chrono::seconds> stall_limit;
  long max_redirects = 10;
  // Trusted roots in a PEM file instead of the system store (tests use their own CA).
  std::optional<std::string> ca_file;
};

class CurlDriver;

class HttpClient {
 public:
  // The transfers run on `executor`, which must run one handler at a time (an io_context
  // run by one thread, or a strand); awaiting them on that executor crosses no thread.
  explicit HttpClient(asio::any_io_executor executor, HttpSettings settings = {});
  // Transfers still running end with a failure. Safe on any thread.
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Safe to call from several coroutines and executors at once; a caller's execution
  // context must outlive its request, as the answer is posted there. Redirects are followed
  // here, not by curl, so that credentials and the body stay with the original host.
  // Cancelling the awaiting coroutine abandons the transfer.
  asio::awaitable<HttpResponse> send(HttpRequest request);

 private:
  HttpSettings settings_;
  asio::any_io_executor executor_;
  std::shared_ptr<CurlDriver> driver_;
};
