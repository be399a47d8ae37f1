#pragma once
// What every provider adapter, listing and discovery shares: the request layer with its
// error texts, the frame's error texts and the token
// lookup. The settings readers live in providers/settings.hpp.
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/json.hpp"
#include "common/result.hpp"
#include "net/http_client.hpp"
#include "providers/settings.hpp"
#include "secrets/token_store.hpp"

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// Google Play's token grant goes by "Google" in messages.
inline constexpr std::string_view google_grant_name = "Google";

// "Authorization: Bearer {token}", marked as a credential.
HttpHeader bearer(const std::string& token);

// The shared texts; `name` is the provider's name in messages.
std::string unreachable_text(std::string_view name);
std::string unexpected_text(std::string_view name);
// The text for a status outside 200 to 299.
std::string status_text(std::string_view name, long status);
// "{name} API {status}": that text for a status it has no words for.
std::string api_status_text(std::string_view name, long status);

// Words a status outside 200 to 299, for a provider whose texts name its own keys,
// scopes or settings. An empty one stands for status_text under the provider's name.
using StatusText = std::function<std::string(long status)>;

// The body of a 2xx response, or the text for everything else: no response, a status
// outside 200 to 299 (worded by `text_of`), a body that did not arrive whole.
Result<std::string> body_or_error(const HttpResponse& response, std::string_view name, const StatusText& text_of = {});

// Sends the request as it is (no Accept unless it names one) and reads a 2xx body
// strictly with `read` (a function from the JSON value to the caller's record, using the
// field:: readers).
template <class Read>
auto send_and_read(HttpClient& client, HttpRequest request, std::string name, Read read, StatusText text_of = {})
    -> asio::awaitable<Result<decltype(read(std::declval<const json&>()))>> {
  const HttpResponse response = co_await client.send(std::move(request));
  auto body = body_or_error(response, name, text_of);
  if (!body) co_return body.take_error();
  auto record = decode(*body, read);
  if (!record) co_return error(unexpected_text(name));
  co_return std::move(record).value();
}

// True when the request names a header of that name already (names compare
// case-insensitively, as HTTP has them).
bool has_header(const HttpRequest& request, std::string_view name);

// send_and_read asking for "application/json", unless the request asks for a type of its own.
template <class Read>
auto send_json(HttpClient& client, HttpRequest request, std::string name, Read read, StatusText text_of = {})
    -> asio::awaitable<Result<decltype(read(std::declval<const json&>()))>> {
  if (!has_header(request, "Accept")) request.headers.push_back({"Accept", "application/json"});
  return send_and_read(client, std::move(request), std::move(name), std::move(read), std::move(text_of));
}

// A GET of `url` with the token as a bearer credential and the query pairs appended.
HttpRequest bearer_get(std::string url, const std::string& token, QueryPairs query = {});

template <class Read>
auto get_json(HttpClient& client, std::string name, std::string url, const std::string& token, QueryPairs query,
              Read read) -> asio::awaitable<Result<decltype(read(std::declval<const json&>()))>> {
  return send_json(client, bearer_get(std::move(url), token, std::move(query)), std::move(name), std::move(read));
}

// A self-hosted provider's address (an account's `host`) without its trailing "/"s.
// Plain http to another machine is refused: the token would be readable on the way.
Result<std::string> self_hosted_base(std::string_view host);

// Text from a setting made fit to be one segment of a URL path: control characters,
// blanks, non-ASCII bytes and " # / < > ? ` { } are percent-encoded, so the text can
// neither reach another resource nor start a query or fragment; everything else, "%"
// included, stays.
std::string path_escaped(std::string_view text);

// `base` followed by "/" and each segment path_escaped, in order.
std::string escaped_url(std::string base, std::initializer_list<std::string_view> segments);

// The frame's own texts.
Error account_missing();
Error unknown_provider(std::string_view kind);

// The account's token exactly as stored, or 'no token "{id}" in keychain' /
// 'can't read the token "{id}" from the keychain ({store's text})'.
Result<std::string> token_or_error(TokenRead token, const std::string& account_id);
// The same for a check of the poll cycle, which never waits on the keyring longer than
// its limit: 'the keychain has not answered for the token "{id}": …' when it does.
asio::awaitable<Result<std::string>> token_for(TokenStore& tokens, std::string account_id);
