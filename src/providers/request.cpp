#include "providers/request.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "net/url.hpp"
#include "secrets/token_store.hpp"

namespace {

std::string with_name(std::string_view before, std::string_view name, std::string_view after) {
  return std::string(before) + std::string(name) + std::string(after);
}

}  // namespace

HttpHeader bearer(const std::string& token) { return {"Authorization", "Bearer " + token, true}; }

std::string unreachable_text(std::string_view name) { return with_name("", name, " unreachable"); }

std::string unexpected_text(std::string_view name) { return with_name("unexpected ", name, " response"); }

std::string status_text(std::string_view name, long status) {
  switch (status) {
    case 401: return with_name("", name, " rejected the credentials");
    case 403: return with_name("the ", name, " credentials aren't allowed to read that");
    case 404: return with_name("", name, " doesn't know that, it may have been deleted");
    case 429: return with_name("", name, " is rate limiting quorvel");
    default: return api_status_text(name, status);
  }
}

std::string api_status_text(std::string_view name, long status) {
  return with_name("", name, " API " + std::to_string(status));
}

Result<std::string> body_or_error(const HttpResponse& response, std::string_view name, const StatusText& text_of) {
  if (response.status == 0) return error(unreachable_text(name));
  if (response.status < 200 || response.status > 299)
    return error(text_of ? text_of(response.status) : status_text(name, response.status));
  if (!response.body) return error(unexpected_text(name));
  return *response.body;
}

bool has_header(const HttpRequest& request, std::string_view name) {
  const std::string wanted = lower_case(name);
  return std::any_of(request.headers.begin(), request.headers.end(),
                     [&](const HttpHeader& header) { return lower_case(header.name) == wanted; });
}

HttpRequest bearer_get(std::string url, const std::string& token, QueryPairs query) {
  HttpRequest request;
  request.url = std::move(url);
  request.query = std::move(query);
  request.headers.push_back(bearer(token));
  return request;
}

std::string path_escaped(std::string_view text) {
  static constexpr std::string_view escaped = "\"#/<>?`{}";
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7F || escaped.find(static_cast<char>(c)) != std::string_view::npos) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string escaped_url(std::string base, std::initializer_list<std::string_view> segments) {
  for (const std::string_view segment : segments) {
    base += '/';
    base += path_escaped(segment);
  }
  return base;
}

Error account_missing() { return error("account missing"); }

Error unknown_provider(std::string_view kind) { return error("unknown provider " + std::string(kind)); }

Result<std::string> token_or_error(TokenRead token, const std::string& account_id) {
  if (!token) return error("can't read the token \"" + account_id + "\" from the keychain (" + token.error() + ")");
  if (!*token) return error("no token \"" + account_id + "\" in keychain");
  return std::move(**token);
}

asio::awaitable<Result<std::string>> token_for(TokenStore& tokens, std::string account_id) {
  auto token = co_await tokens.checked_token(account_id);
  if (!token)
    co_return error("the keychain has not answered for the token \"" + account_id +
                    "\": it may be waiting for its password");
  co_return token_or_error(std::move(*token), account_id);
}

Result<std::string> self_hosted_base(std::string_view host) {
  while (!host.empty() && host.back() == '/') host.remove_suffix(1);
  std::string base(host);
  if (sends_in_clear(base)) return error("the host must start with https://");
  return base;
}
