// OAuth access tokens for the Android Publisher API, granted for a service-account key and
// kept process-wide until shortly before they expire.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <utility>

#include <openssl/evp.h>

#include "common/invariant.hpp"
#include "net/http_client.hpp"
#include "net/url.hpp"
#include "providers/googleplay.hpp"
#include "providers/hosts.hpp"
#include "providers/jwt.hpp"
#include "providers/request.hpp"

namespace googleplay {

namespace {

// The one scope asked for in every grant's claims.
constexpr std::string_view publisher_scope = "https://www.googleapis.com/auth/androidpublisher";
// A cached token is reused only while its expiry lies more than these 60 seconds after now.
constexpr std::int64_t reuse_margin = 60;
// Assumed lifetime in seconds when a grant omits expires_in.
constexpr std::int64_t default_lifetime = 3000;

// An access token belongs to one service account and one private key: a replaced or
// damaged key under the same e-mail address gets a grant of its own.
using CacheKey = std::pair<std::string, std::string>;  // client_email, SHA-256 of private_key

struct CachedToken {
  std::string access_token;
  std::int64_t expiry = 0;  // Unix seconds
};

// Process-wide and shared by every caller; the mutex guards each read, write and clear of the map.
struct AccessTokenCache {
  std::mutex mutex;
  std::map<CacheKey, CachedToken> entries;
};

// A function-local static, built on first use; C++ makes that first construction thread-safe.
AccessTokenCache& access_token_cache() {
  static AccessTokenCache cache;
  return cache;
}

// Returns a copy so the caller holds neither the lock nor a reference into the map once this
// returns.
std::optional<CachedToken> cached_token(const CacheKey& key) {
  auto& cache = access_token_cache();
  const std::lock_guard lock(cache.mutex);
  const auto it = cache.entries.find(key);
  if (it == cache.entries.end()) return std::nullopt;
  return it->second;
}

// insert_or_assign replaces any older token kept under the same email and key hash.
void remember_token(const CacheKey& key, CachedToken token) {
  auto& cache = access_token_cache();
  const std::lock_guard lock(cache.mutex);
  cache.entries.insert_or_assign(key, std::move(token));
}

// Lowercase hex, high nibble first: a digest byte 0xA3 becomes "a3", so SHA-256's 32 bytes give 64
// characters.
std::string sha256_hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    broken_invariant("SHA-256 unavailable");
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0xF];
  }
  return out;
}

// Clamps at the largest int64 instead of overflowing. Example: now = max - 10 and 3000 seconds
// gives max. A negative now can take any clamped amount without overflow.
std::int64_t saturating_add(std::int64_t now, std::uint64_t seconds) {
  constexpr auto most = std::numeric_limits<std::int64_t>::max();
  if (now >= 0 && seconds > static_cast<std::uint64_t>(most - now)) return most;
  return now + static_cast<std::int64_t>(std::min<std::uint64_t>(seconds, static_cast<std::uint64_t>(most)));
}

Result<std::string> grant_assertion(const ServiceAccount& account, const std::string& endpoint, const Clock& clock) {
  const auto key = read_rs256_key(account.private_key);
  if (!key) return error("the service account key's private key is unreadable");
  // A clock before 1970 is taken as 0. The assertion is valid for one hour, and its audience is
  // the same endpoint the grant is posted to.
  const std::int64_t now = std::max<std::int64_t>(0, clock.unix_seconds());
  const ordered_json header = {{"typ", "JWT"}, {"alg", "RS256"}};
  const ordered_json claims = {
      {"iss", account.client_email}, {"scope", publisher_scope}, {"aud", endpoint}, {"iat", now}, {"exp", now + 3600}};
  auto assertion = sign_jwt(*key, header, claims);
  if (!assertion) return error("couldn't sign the request");
  return assertion;
}

}  // namespace

void forget_access_tokens() {
  auto& cache = access_token_cache();
  const std::lock_guard lock(cache.mutex);
  cache.entries.clear();
}

asio::awaitable<Result<AccessToken>> access_token(HttpClient& http, const ProviderHosts& hosts, const Clock& clock,
                                                  std::string_view key_text) {
  // Any decoding failure becomes this one message, whatever part of the key's JSON was wrong.
  const auto account = decode(key_text, read_service_account);
  if (!account) co_return error("that isn't a Google service account key (the JSON file)");
  const CacheKey key{account->client_email, sha256_hex(account->private_key)};
  // Example: expiry 1000 and now 930 gives 1000 > 990, so the token is reused. At now 945, 1000 >
  // 1005 fails and a new grant is requested.
  if (const auto hit = cached_token(key); hit && hit->expiry > clock.unix_seconds() + reuse_margin)
    co_return AccessToken{hit->access_token, account->client_email};

  // The key's own token_uri wins; otherwise the configured token host plus "/token".
  const std::string endpoint = account->token_uri.value_or(hosts.api_of(token_host) + "/token");
  const auto assertion = grant_assertion(*account, endpoint, clock);
  if (!assertion) co_return assertion.take_error();

  HttpRequest request;
  request.method = "POST";
  request.url = endpoint;
  request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
  request.body = form_body({{"grant_type", "urn:ietf:params:oauth:grant-type:jwt-bearer"}, {"assertion", *assertion}});
  auto grant = co_await send_json(http, std::move(request), std::string(google_grant_name), read_grant);
  if (!grant) co_return grant.take_error();

  // The expiry is counted from the clock after the reply arrives. Example: now 1000 and expires_in
  // 3599 give 4599.
  const std::int64_t expiry = saturating_add(clock.unix_seconds(), grant->expires_in.value_or(default_lifetime));
  remember_token(key, CachedToken{grant->access_token, expiry});
  co_return AccessToken{grant->access_token, account->client_email};
}

}  // namespace googleplay
