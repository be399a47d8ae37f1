#include "net/http_client.hpp"

#include <algorithm>

#include <asio/dispatch.hpp>

#include "common/text.hpp"
#include "net/curl_driver.hpp"
#include "net/url.hpp"

namespace {

using std::chrono::steady_clock;

HttpResponse no_response(std::string failure, bool timed_out = false) {
  HttpResponse response;
  response.failure = std::move(failure);
  response.timed_out = timed_out;
  return response;
}

// A redirect whose body did not arrive is no response, for the reason the body did not.
HttpResponse cut_redirect(const HttpResponse& redirect) {
  HttpResponse response = no_response(redirect.failure, redirect.timed_out);
  response.stalled = redirect.stalled;
  return response;
}

bool is_token_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// A value with a line break would end the header early and let the rest of the value
// pose as further headers; other control characters have no place in a header either.
bool is_sendable_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; });
}

bool is_sendable(const HttpHeader& header) {
  return !header.name.empty() && std::all_of(header.name.begin(), header.name.end(), is_token_char) &&
         is_sendable_value(header.value);
}

// curl sends "Name;" as a header with an empty value ("Name:" would remove it).
std::string header_line(const HttpHeader& header) {
  return header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
}

bool names_header(const std::vector<HttpHeader>& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const HttpHeader& header) { return ascii_iequals(header.name, name); });
}

// Without credentials: no header marked as one, and no Authorization however marked.
// A request carries only the headers it names (and the user agent): curl's own "Accept:
// */*", and its form Content-Type for a body, go unless the request names its own.
std::vector<std::string> header_lines(const std::vector<HttpHeader>& headers, bool with_credentials, bool with_body) {
  std::vector<std::string> lines;
  for (const auto& header : headers) {
    if (!with_credentials && (header.credential || ascii_iequals(header.name, "Authorization"))) continue;
    lines.push_back(header_line(header));
  }
  if (!names_header(headers, "Accept")) lines.emplace_back("Accept:");
  if (with_body && !names_header(headers, "Content-Type")) lines.emplace_back("Content-Type:");
  return lines;
}

const std::string* find_header(const HttpResponse& result, std::string_view name) {
  for (const auto& [key, value] : result.headers) {
    if (ascii_iequals(key, name)) return &value;
  }
  return nullptr;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool has_body(const std::string& method, const std::string& body) {
  if (method == "GET" || method == "HEAD") return false;
  return !body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
}

// The method after a redirect, as browsers and curl do it: 303 turns everything but
// HEAD into GET, 301 and 302 turn POST into GET, 307 and 308 keep the method.
std::string method_after(long status, const std::string& method) {
  if (status == 303 && method != "HEAD") return "GET";
  if ((status == 301 || status == 302) && method == "POST") return "GET";
  return method;
}

// The failure text belongs to responses that never arrived or came without their body.
HttpResponse final_response(HttpResponse response) {
  if (response.status != 0 && response.body) response.failure.clear();
  return response;
}

}  // namespace

HttpClient::HttpClient(asio::any_io_executor executor, HttpSettings settings)
    : settings_(std::move(settings)),
      executor_(executor),
      driver_(std::make_shared<CurlDriver>(std::move(executor), settings_.user_agent, settings_.ca_file)) {}

// The driver is touched on its executor only, so it is closed and let go of there.
HttpClient::~HttpClient() {
  asio::dispatch(executor_, [driver = std::move(driver_)] { driver->close(); });
}

asio::awaitable<HttpResponse> HttpClient::send(HttpRequest request) {
  const auto deadline = steady_clock::now() + settings_.total_timeout;
  if (!std::all_of(request.headers.begin(), request.headers.end(), is_sendable)) {
    co_return no_response("a header value holds a line break or another control character");
  }
  CurlUrl url = parse_http_url(request.url);
  if (!url) co_return no_response("not an http or https address");
  append_query(*url, request.query);

  // Known once a redirect leaves the first address; most requests never need it.
  std::optional<Origin> first;
  std::string method = request.method;
  bool body_kept = true;
  for (long followed = 0;; ++followed) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now());
    if (left.count() <= 0) co_return no_response("the time limit passed", true);
    // Credentials go only to the host they were given for; a body that left it once
    // is not sent again.
    const bool same_origin = followed == 0 || origin_of(*url) == *first;
    body_kept = body_kept && same_origin;
    const bool with_body = has_body(method, request.body);
    Hop hop{method,
            copy_url(*url),
            header_lines(request.headers, same_origin, with_body),
            same_origin ? request.basic_auth : std::nullopt,
            with_body ? std::optional<std::string>(body_kept ? request.body : "") : std::nullopt,
            static_cast<long>(left.count()),
            settings_.stall_limit ? static_cast<long>(settings_.stall_limit->count()) : 0,
            request.head_only,
            request.body_limit};
    HttpResponse result = co_await driver_->perform(std::move(hop));

    const std::string* location = is_redirect(result.status) ? find_header(result, "Location") : nullptr;
    if (location == nullptr) co_return final_response(std::move(result));
    if (!result.body && !request.head_only) co_return cut_redirect(result);
    if (followed == settings_.max_redirects) co_return no_response("too many redirects");
    if (!first) first = origin_of(*url);
    url = resolve_http_url(*url, *location);
    if (!url) co_return no_response("redirected to an address that is not http or https");
    const std::string next_method = method_after(result.status, method);
    if (next_method != method) body_kept = false;
    method = next_method;
  }
}
