// The addresses of a Jenkins server: its own base address (any path prefix it is served
// under included) extended by path segments and the "tree" selection of its JSON API.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <optional>

#include <idn2.h>

#include "common/text.hpp"
#include "net/url.hpp"
#include "providers/jenkins.hpp"

namespace jenkins {
namespace {

constexpr std::array<std::string_view, 6> special_schemes{"ftp", "file", "http", "https", "ws", "wss"};

// Schemes for which a URL reads a backslash as a slash.
bool is_special_scheme(std::string_view scheme) {
  return std::find(special_schemes.begin(), special_schemes.end(), scheme) != special_schemes.end();
}

std::string ascii_lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool is_scheme(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  return std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

// What each part of an address percent-encodes beyond controls, the space and non-ASCII.
constexpr std::string_view path_set = "\"#<>?`{}";
constexpr std::string_view query_set = "\"#<>";
constexpr std::string_view special_query_set = "\"#<>'";
constexpr std::string_view fragment_set = "\"<>`";

std::string percent_encode(std::string_view text, std::string_view set) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if (c > 0x20 && c < 0x7f && set.find(static_cast<char>(c)) == std::string_view::npos) {
      out += static_cast<char>(c);
      continue;
    }
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 0xF];
  }
  return out;
}

std::string_view trim_c0_and_space(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  return text;
}

// Path, query and fragment of the text after the scheme's ":", each percent-encoded.
std::string encode_after_authority(std::string_view rest, bool special) {
  const auto query_at = std::min(rest.find_first_of("?#"), rest.size());
  std::string out = percent_encode(rest.substr(0, query_at), path_set);
  rest.remove_prefix(query_at);
  const auto fragment_at = std::min(rest.find('#'), rest.size());
  if (!rest.empty() && rest.front() == '?') {
    out += '?' + percent_encode(rest.substr(1, fragment_at - 1), special ? special_query_set : query_set);
  }
  if (fragment_at < rest.size()) out += '#' + percent_encode(rest.substr(fragment_at + 1), fragment_set);
  return out;
}

// The host text as a URL reader of the web reads it, where curl would read it otherwise or
// not at all: C0 controls and spaces trimmed, tabs and line breaks dropped, the scheme in
// lower case; for a special scheme every backslash before the query a slash and the
// slashes after the scheme exactly two (a file address keeps its own); path, query and
// fragment percent-encoded. None without a scheme, or when what follows the scheme does
// not begin with "/" ("ci.example.com:8080" is the scheme "ci.example.com" and no path).
std::optional<std::string> web_form(std::string_view host) {
  std::string text;
  for (const char c : trim_c0_and_space(trim_ws(host))) {
    if (c != '\t' && c != '\n' && c != '\r') text += c;
  }
  const auto colon = text.find(':');
  if (colon == std::string::npos || !is_scheme(std::string_view(text).substr(0, colon))) return std::nullopt;
  const std::string scheme = ascii_lower(text.substr(0, colon));
  std::string rest = text.substr(colon + 1);
  const bool special = is_special_scheme(scheme);
  if (special) {
    std::replace(rest.begin(), rest.begin() + std::min(rest.find_first_of("?#"), rest.size()), '\\', '/');
    if (scheme != "file") rest = "//" + rest.substr(std::min(rest.find_first_not_of('/'), rest.size()));
  }
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  std::size_t path_at = 0;
  if (rest.starts_with("//")) path_at = std::min(rest.find_first_of("/?#", 2), rest.size());
  return scheme + ":" + rest.substr(0, path_at) +
         encode_after_authority(std::string_view(rest).substr(path_at), special);
}

// The address the host text names. One without a host part (a file address) parses: no
// request can be sent to it, which the client reports when it refuses it.
CurlUrl parse_address(std::string_view host) {
  const auto text = web_form(host);
  return text ? parse_url(*text) : nullptr;
}

// One path segment: the path set plus "/" and "%" so that the text stays one segment, plus
// the backslash that special schemes read as a slash.
std::string path_segment(std::string_view segment, bool special) {
  return percent_encode(segment, std::string(path_set) + (special ? "/%\\" : "/%"));
}

// The address as text with its path replaced; query and fragment stay.
std::string with_path(const CURLU& url, const std::string& path) {
  const CurlUrl bare = copy_url(url);
  curl_url_set(bare.get(), CURLUPART_QUERY, nullptr, 0);
  curl_url_set(bare.get(), CURLUPART_FRAGMENT, nullptr, 0);
  const std::string text = url_text(*bare);
  const std::string old_path = url_part(*bare, CURLUPART_PATH);
  std::string result = text.substr(0, text.size() - old_path.size()) + path;
  if (const std::string query = url_part(url, CURLUPART_QUERY); !query.empty()) result += "?" + query;
  if (const std::string fragment = url_part(url, CURLUPART_FRAGMENT); !fragment.empty()) result += "#" + fragment;
  return result;
}

}  // namespace

Result<std::string> api_url(std::string_view host, const std::vector<std::string>& segments, std::string_view tree) {
  const CurlUrl url = parse_address(host);
  if (!url) return error(std::string(invalid_address));
  const bool special = is_special_scheme(url_part(*url, CURLUPART_SCHEME));
  std::string path = url_part(*url, CURLUPART_PATH);
  if (!path.empty() && path.back() == '/') path.pop_back();
  for (const auto& segment : segments) {
    if (segment == "." || segment == "..") continue;
    path += '/';
    path += path_segment(segment, special);
  }
  // Built as text: curl's part setters would lower-case the escapes.
  CurlUrl extended = parse_url(with_path(*url, path));
  if (!extended) return error(std::string(invalid_address));
  append_query(*extended, {{"tree", std::string(tree)}});
  // A port that is the scheme's default is left out, as a browser writes the address.
  auto text = url_part(*extended, CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
  if (sends_in_clear(text)) return error("the host must start with https://");
  return text;
}

std::string host_name(std::string_view host) {
  const CurlUrl url = parse_address(host);
  if (!url) return {};
  std::string name = url_part(*url, CURLUPART_HOST);
  if (std::all_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x80; })) return ascii_lower(name);
  char* ascii = nullptr;
  if (idn2_to_ascii_8z(name.c_str(), &ascii, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT) != IDN2_OK) return name;
  const std::unique_ptr<char, decltype(&idn2_free)> owned(ascii, &idn2_free);
  return ascii_lower(ascii);
}

}  // namespace jenkins
