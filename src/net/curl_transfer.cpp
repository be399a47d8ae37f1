#include "net/curl_transfer.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "common/text.hpp"

namespace {

// The most bytes of response heads kept for one transfer (1xx and redirect heads count).
constexpr std::size_t head_limit = 256 * 1024;
// The most body bytes read and thrown away after a head-only response was handed out, so
// that its connection can serve the next request instead of being closed and made anew.
constexpr std::size_t drain_limit = 64 * 1024;

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

using Transfer = CurlDriver::Transfer;

constexpr const char* out_of_memory = "the reply could not be kept in memory";

// Logs a limit that stopped a transfer, naming the host only (a path or query may hold
// a credential).
void log_limit(const Transfer& t, const char* what, std::size_t limit) noexcept {
  try {
    const std::string host = url_part(*t.url, CURLUPART_HOST);
    std::fprintf(stderr,
                 "quorvel: the %s from %s passed the limit of %zu bytes kept for it; the transfer was stopped\n", what,
                 host.c_str(), limit);
  } catch (...) {
    std::fprintf(stderr, "quorvel: a %s passed the limit of %zu bytes kept for it; the transfer was stopped\n", what,
                 limit);
  }
}

void read_header_line(Transfer& t, std::string_view line) {
  if (line.starts_with("HTTP/")) {
    const auto space = line.find(' ');
    t.head_status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
    const auto second = space == std::string_view::npos ? space : line.find(' ', space + 1);
    t.head_reason = second == std::string_view::npos ? "" : std::string(trim_blanks(line.substr(second + 1)));
    t.head_headers.clear();
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    t.head_headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim_blanks(line.substr(colon + 1))));
  }
}

std::optional<std::uint64_t> content_length(const Transfer& t) {
  for (const auto& [name, value] : t.result.headers) {
    if (!ascii_iequals(name, "Content-Length")) continue;
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return length;
  }
  return std::nullopt;
}

bool is_chunked(const Transfer& t) {
  return std::any_of(t.result.headers.begin(), t.result.headers.end(), [](const auto& header) {
    // Transfer codings are named in any case.
    return ascii_iequals(header.first, "Transfer-Encoding") &&
           lower_case(header.second).find("chunked") != std::string::npos;
  });
}

// A body short enough (or announced as chunked, checked against drain_limit as it comes)
// is read to its end after the head was handed out; a longer one, or one that lasts until
// the connection closes, is not worth its connection.
bool worth_draining(const Transfer& t) {
  if (t.nobody || t.result.status == 204 || t.result.status == 304) return true;
  const auto length = content_length(t);
  return length ? *length <= drain_limit : is_chunked(t);
}

// Hands the final head of a head-only transfer to its caller. Gives whether the transfer
// goes on to drain the body; if not, it is stopped here.
bool hand_out_head(Transfer& t) {
  t.stopped_at_head = true;
  if (!worth_draining(t)) return false;
  t.draining = true;
  t.ready->push_back({std::move(t.completion), std::move(t.result)});
  return true;
}

}  // namespace

// Records the head of the final response. A 1xx head is dropped; once the final head
// is complete, later header lines (trailers) are ignored. No exception may leave a curl
// callback: one fails the transfer instead.
size_t on_transfer_header(char* data, size_t size, size_t count, void* user) noexcept {
  auto& t = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (t.result.status != 0 || t.draining) return length;
  t.head_bytes += length;
  if (t.head_bytes > head_limit) {
    log_limit(t, "response head", head_limit);
    t.stopped_because = "the response head passed its size limit";
    return 0;
  }
  try {
    const std::string_view line = trim_blanks({data, length});
    if (!line.empty()) {
      read_header_line(t, line);
    } else if (t.head_status >= 200) {
      t.result.status = t.head_status;
      t.result.reason = std::move(t.head_reason);
      t.result.headers = std::move(t.head_headers);
      if (t.stop_at_head) return hand_out_head(t) ? length : 0;
    }
    return length;
  } catch (...) {
    t.stopped_because = out_of_memory;
    return 0;
  }
}

size_t on_transfer_body(char* data, size_t size, size_t count, void* user) noexcept {
  auto& t = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (t.draining) {
    if (length > drain_limit - t.drained) return 0;
    t.drained += length;
    return length;
  }
  if (length > t.body_limit - t.body.size()) {
    log_limit(t, "reply", t.body_limit);
    t.stopped_because = "the reply passed its size limit";
    return 0;
  }
  try {
    t.body.append(data, length);
    return length;
  } catch (...) {
    t.stopped_because = out_of_memory;
    return 0;
  }
}

// When the kept connection a request went out on turns out closed, curl sends the request
// again, and takes another kept connection to the same host for it if it has one. A server
// that closes idle connections as they are reused closes that one too, and after five
// tries curl gives up. Any later connection of this transfer is made fresh instead, as
// curl's own word for the retry ("retrying a fresh connect") has it; the option is a flag
// curl reads only when it connects, and the handle is reset before its next transfer.
int on_transfer_connected(void* user, char*, char*, int, int) noexcept {
  auto& t = *static_cast<Transfer*>(user);
  t.connecting = false;
  (void)curl_easy_setopt(t.easy, CURLOPT_FRESH_CONNECT, 1L);
  return CURL_PREREQFUNC_OK;
}
