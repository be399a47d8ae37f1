/*
 * Parses, resolves and rebuilds addresses through curl's URL handle, so every check reads the
 * address the way curl will fetch it. The parsers and the resolver return null when curl rejects
 * the text or the result is not http or https with a host. url_part is the one reader the other
 * functions use to get parts back as strings. Origin comparison and the plain-http check build on
 * those parts, and the form encoders build bodies and queries.
 */
#include "net/url.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "common/invariant.hpp"

namespace {

bool is_http_scheme(const CURLU& url) {
  const std::string scheme = url_part(url, CURLUPART_SCHEME);
  return scheme == "http" || scheme == "https";
}

CurlUrl new_url() {
  CurlUrl url{curl_url()};
  if (!url) {
    broken_invariant("out of memory for a URL handle");
  }
  return url;
}

}  // namespace

CurlUrl parse_url(const std::string& text) {
  CurlUrl url = new_url();
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return nullptr;
  return url;
}

CurlUrl parse_http_url(const std::string& text) {
  CurlUrl url = parse_url(text);
  // Checking the scheme is not enough: an address that parses without a host is refused as well.
  if (!url || !is_http_scheme(*url) || url_part(*url, CURLUPART_HOST).empty()) return nullptr;
  return url;
}

CurlUrl resolve_http_url(const CURLU& base, const std::string& location) {
  CurlUrl url = copy_url(base);
  // Setting a URL on a handle that holds one resolves it as a relative reference.
  if (curl_url_set(url.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return nullptr;
  }
  // The location may switch scheme, since CURLU_NON_SUPPORT_SCHEME lets curl accept any scheme.
  // Such a result is refused here, so a redirect cannot lead away from http or https.
  if (!is_http_scheme(*url) || url_part(*url, CURLUPART_HOST).empty()) return nullptr;
  return url;
}

CurlUrl copy_url(const CURLU& url) {
  CurlUrl copy{curl_url_dup(const_cast<CURLU*>(&url))};
  if (!copy) {
    broken_invariant("out of memory for a URL handle");
  }
  return copy;
}

std::string url_part(const CURLU& url, CURLUPart part, unsigned flags) {
  char* value = nullptr;
  // curl_url_get does not change the handle; its C signature just lacks the const.
  if (curl_url_get(const_cast<CURLU*>(&url), part, &value, flags) != CURLUE_OK) return {};
  std::string text = value;
  curl_free(value);
  return text;
}

std::string url_text(const CURLU& url) { return url_part(url, CURLUPART_URL); }

Origin origin_of(const CURLU& url) {
  std::string host = url_part(url, CURLUPART_HOST);
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
  return {url_part(url, CURLUPART_SCHEME), host, url_part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT)};
}

std::string form_encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const unsigned char c : text) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // Two upper-case hex digits, high nibble first: '/' (0x2F) becomes "%2F".
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

std::string form_body(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string body;
  for (const auto& [key, value] : pairs) {
    if (!body.empty()) body += '&';
    body += form_encode(key) + "=" + form_encode(value);
  }
  return body;
}

// Built as text and parsed again: curl's own query setters lower-case the %XX escapes.
void append_query(CURLU& url, const std::vector<std::pair<std::string, std::string>>& pairs) {
  // Returning early leaves the handle, fragment included, untouched.
  if (pairs.empty()) return;
  const std::string fragment = url_part(url, CURLUPART_FRAGMENT);
  // The fragment is taken off so that the pairs go after the query and before any '#'.
  curl_url_set(&url, CURLUPART_FRAGMENT, nullptr, 0);
  std::string text = url_text(url);
  char separator = url_part(url, CURLUPART_QUERY).empty() && text.back() != '?' ? '?' : '&';
  if (text.back() == '?') separator = '\0';
  for (const auto& [key, value] : pairs) {
    if (separator != '\0') text += separator;
    text += form_encode(key) + "=" + form_encode(value);
    separator = '&';
  }
  if (!fragment.empty()) text += "#" + fragment;
  if (curl_url_set(&url, CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    broken_invariant("curl refused an address with an encoded query");
  }
}

bool sends_in_clear(const std::string& url) {
  const CurlUrl parsed = parse_http_url(url);
  if (!parsed) return false;
  const Origin origin = origin_of(*parsed);
  // The host is already lower-cased, so "LOCALHOST" also counts as this machine.
  return origin.scheme == "http" &&
         std::find(loopback_hosts.begin(), loopback_hosts.end(), origin.host) == loopback_hosts.end();
}
