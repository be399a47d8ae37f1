// The addresses of a Jenkins server: its own base address (any path prefix it is served
// under included) extended by path segments and the "tree" selection of its JSON API.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

#include <idn2.h>

#include "common/text.hpp"
#include "net/url.hpp"
#include "providers/jenkins.hpp"

namespace jenkins {
namespace {

// The address the host text names, when it has a host part and so can take path
// segments: "ci.example.com:8080" (a name and a port, no scheme) cannot.
CurlUrl parse_address(std::string_view host) {
  const std::string text(trim_ws(host));
  CurlUrl url = parse_url(text);
  if (!url) return nullptr;
  const auto colon = text.find(':');
  if (colon == std::string::npos || text.compare(colon + 1, 1, "/") != 0) return nullptr;
  if (url_part(*url, CURLUPART_HOST).empty()) return nullptr;
  return url;
}

bool is_special_scheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

// The path percent-encode set of the URL standard, plus "/" and "%" so that the text
// stays one segment, plus the backslash that http and https read as a slash.
bool needs_escape(unsigned char c, bool special) {
  if (c < 0x20 || c >= 0x7f) return true;
  static constexpr std::string_view escaped = " \"#<>?`{}/%";
  return escaped.find(static_cast<char>(c)) != std::string_view::npos || (special && c == '\\');
}

std::string path_segment(std::string_view segment, bool special) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : segment) {
    if (!needs_escape(c, special)) {
      out += static_cast<char>(c);
      continue;
    }
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 0xF];
  }
  return out;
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

std::string ascii_lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

Result<std::string> jenkins_url(std::string_view host, const std::vector<std::string>& segments,
                                std::string_view tree) {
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
  return url_text(*extended);
}

std::string jenkins_host_name(std::string_view host) {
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
