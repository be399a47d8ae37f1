#include "net/curl_driver.hpp"

#include <cstdio>
#include <string_view>

#include "common/invariant.hpp"

namespace {

// The most bytes of response heads kept for one transfer (1xx and redirect heads count).
constexpr std::size_t head_limit = 256 * 1024;

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

struct CurlDriver::Transfer {
  ~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
  }

  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  CurlUrl url;
  std::unique_ptr<Completion> completion;
  bool stop_at_head = false;
  bool stopped_at_head = false;
  std::size_t body_limit = 0;
  std::size_t head_bytes = 0;
  // Why a callback stopped the transfer; curl's own text would only say that it did.
  const char* stopped_because = nullptr;
  char error[CURL_ERROR_SIZE] = {};

  // The head being read; 1xx heads are replaced by the next one.
  long head_status = 0;
  std::string head_reason;
  std::vector<std::pair<std::string, std::string>> head_headers;
  // The body as it arrives; handed out only when the transfer ends well.
  std::string body;
  HttpResponse result;
};

namespace {

using Transfer = CurlDriver::Transfer;

constexpr const char* out_of_memory = "the reply could not be kept in memory";

// Logs a limit that stopped a transfer, naming the host only (a path or query may hold
// a credential).
void log_limit(const Transfer& t, const char* what, std::size_t limit) {
  const std::string host = url_part(*t.url, CURLUPART_HOST);
  std::fprintf(stderr, "quorvel: the %s from %s passed the limit of %zu bytes kept for it; the transfer was stopped\n",
               what, host.c_str(), limit);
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

// Records the head of the final response. A 1xx head is dropped; once the final head
// is complete, later header lines (trailers) are ignored. No exception may leave a curl
// callback: one fails the transfer instead.
size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
  auto& t = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (t.result.status != 0) return length;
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
      if (t.stop_at_head) {
        t.stopped_at_head = true;
        return 0;
      }
    }
    return length;
  } catch (...) {
    t.stopped_because = out_of_memory;
    return 0;
  }
}

size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
  auto& t = *static_cast<Transfer*>(user);
  const size_t length = size * count;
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

template <class Value>
void set(CURL* easy, CURLoption option, Value value) {
  if (curl_easy_setopt(easy, option, value) != CURLE_OK) broken_invariant("curl refused a transfer option");
}

void set_method(CURL* easy, const Hop& hop) {
  if (hop.method == "GET") {
    set(easy, CURLOPT_HTTPGET, 1L);
  } else if (hop.method == "HEAD") {
    set(easy, CURLOPT_NOBODY, 1L);
  } else if (hop.method != "POST") {
    set(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }
  if (hop.body) {
    set(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body->size()));
    set(easy, CURLOPT_COPYPOSTFIELDS, hop.body->c_str());
  }
}

}  // namespace

CurlDriver::CurlDriver(std::string user_agent, std::optional<std::string> ca_file)
    : user_agent_(std::move(user_agent)), ca_file_(std::move(ca_file)) {
  static std::once_flag global;
  std::call_once(global, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) broken_invariant("curl could not start");
  });
  multi_ = curl_multi_init();
  if (multi_ == nullptr) broken_invariant("curl could not make a multi handle");
  thread_ = std::thread([this] { run(); });
}

CurlDriver::~CurlDriver() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  curl_multi_wakeup(multi_);
  thread_.join();
  curl_multi_cleanup(multi_);
}

std::uint64_t CurlDriver::next_id() {
  std::lock_guard lock(mutex_);
  return ++last_id_;
}

void CurlDriver::start(Hop hop, std::unique_ptr<Completion> completion) {
  auto t = std::make_unique<Transfer>();
  t->easy = curl_easy_init();
  if (t->easy == nullptr) broken_invariant("curl could not make a transfer handle");
  t->url = std::move(hop.url);
  t->completion = std::move(completion);
  t->stop_at_head = hop.stop_at_head;
  t->body_limit = hop.body_limit;
  for (const auto& line : hop.header_lines) t->headers = curl_slist_append(t->headers, line.c_str());
  // A body never waits for a "100 Continue".
  if (hop.body) t->headers = curl_slist_append(t->headers, "Expect:");

  CURL* e = t->easy;
  set(e, CURLOPT_CURLU, t->url.get());
  set(e, CURLOPT_PROTOCOLS_STR, "http,https");
  set(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(e, CURLOPT_FOLLOWLOCATION, 0L);
  set(e, CURLOPT_NOSIGNAL, 1L);
  set(e, CURLOPT_USERAGENT, user_agent_.c_str());
  set(e, CURLOPT_TIMEOUT_MS, hop.timeout_ms);
  set(e, CURLOPT_ERRORBUFFER, t->error);
  set(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(e, CURLOPT_HEADERFUNCTION, &on_header);
  set(e, CURLOPT_HEADERDATA, t.get());
  set(e, CURLOPT_WRITEFUNCTION, &on_body);
  set(e, CURLOPT_WRITEDATA, t.get());
  set(e, CURLOPT_HTTPHEADER, t->headers);
  if (ca_file_) {
    set(e, CURLOPT_CAINFO, ca_file_->c_str());
    set(e, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  if (hop.basic_auth) {
    set(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    set(e, CURLOPT_USERNAME, hop.basic_auth->user.c_str());
    set(e, CURLOPT_PASSWORD, hop.basic_auth->password.c_str());
  }
  set_method(e, hop);
  {
    std::lock_guard lock(mutex_);
    incoming_.push_back(std::move(t));
  }
  curl_multi_wakeup(multi_);
}

void CurlDriver::cancel(std::uint64_t id) {
  {
    std::lock_guard lock(mutex_);
    cancelled_.push_back(id);
  }
  curl_multi_wakeup(multi_);
}

void CurlDriver::run() {
  for (;;) {
    std::vector<std::unique_ptr<Transfer>> fresh;
    std::vector<std::uint64_t> cancelled;
    bool stopping = false;
    {
      std::lock_guard lock(mutex_);
      fresh.swap(incoming_);
      cancelled.swap(cancelled_);
      stopping = stopping_;
    }
    for (auto& t : fresh) {
      CURL* easy = t->easy;
      if (curl_multi_add_handle(multi_, easy) != CURLM_OK) broken_invariant("curl could not add a transfer");
      active_.emplace(easy, std::move(t));
    }
    for (const auto id : cancelled) {
      for (const auto& [easy, t] : active_) {
        if (t->completion->id != id) continue;
        std::snprintf(t->error, sizeof t->error, "the request was abandoned");
        finish(easy, CURLE_ABORTED_BY_CALLBACK);
        break;
      }
    }
    if (stopping) {
      while (!active_.empty()) {
        std::snprintf(active_.begin()->second->error, CURL_ERROR_SIZE, "the client was closed");
        finish(active_.begin()->first, CURLE_ABORTED_BY_CALLBACK);
      }
      return;
    }
    int running = 0;
    curl_multi_perform(multi_, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
    }
    curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
  }
}

void CurlDriver::finish(CURL* easy, CURLcode code) {
  auto node = active_.extract(easy);
  curl_multi_remove_handle(multi_, easy);
  Transfer& t = *node.mapped();
  HttpResponse& r = t.result;
  if (code == CURLE_OK) {
    if (!t.stop_at_head) r.body = std::move(t.body);
  } else if (!t.stopped_at_head) {
    r.timed_out = code == CURLE_OPERATION_TIMEDOUT;
    r.failure = t.stopped_because != nullptr ? t.stopped_because : t.error[0] != '\0' ? t.error : curl_easy_strerror(code);
  }
  t.completion->complete(std::move(r));
}
