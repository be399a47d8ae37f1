#pragma once
// Addresses for the HTTP client, parsed with curl's own URL parser so that what we check
// is exactly what curl will fetch. Only absolute http and https addresses are accepted:
// no scheme guessing, no other protocols.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <curl/curl.h>

struct CurlUrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlFree>;

// An absolute http or https address, or none.
CurlUrl parse_http_url(const std::string& text);
// An absolute address of any scheme curl knows, or none.
CurlUrl parse_url(const std::string& text);
// `location` (absolute or relative) resolved against `base`; none unless http or https.
CurlUrl resolve_http_url(const CURLU& base, const std::string& location);
CurlUrl copy_url(const CURLU& url);
std::string url_text(const CURLU& url);
// One part of an address as curl holds it (empty when the part is absent).
std::string url_part(const CURLU& url, CURLUPart part, unsigned flags = 0);

// Scheme, host and port: what must stay the same for credentials to go along.
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  bool operator==(const Origin&) const = default;
};
Origin origin_of(const CURLU& url);

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a space becomes
// "+", every other byte becomes %XX.
std::string form_encode(std::string_view text);
// The pairs as an application/x-www-form-urlencoded body: key=value, both form-encoded,
// joined by "&" in the order given.
std::string form_body(const std::vector<std::pair<std::string, std::string>>& pairs);
// Appends the pairs as key=value (both form-encoded) after the address's own query.
void append_query(CURLU& url, const std::vector<std::pair<std::string, std::string>>& pairs);

// This machine's names as curl reads a host (an IPv6 address keeps its brackets).
inline constexpr std::array<std::string_view, 3> loopback_hosts{"localhost", "127.0.0.1", "[::1]"};

// True for a plain-http address of another machine: a token sent there would be readable
// by everyone on the way. An address that does not parse is left to the client, which
// sends nothing.
bool sends_in_clear(const std::string& url);
