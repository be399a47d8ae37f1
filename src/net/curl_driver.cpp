#include "net/curl_driver.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "common/invariant.hpp"
#include "net/curl_transfer.hpp"

namespace {

// The idle connections kept for reuse.
constexpr long pooled_connections = 32;
// The transfer handles kept for reuse: a reset costs less than a new handle.
constexpr std::size_t spare_handle_limit = 16;

template <class Value>
void set(CURL* easy, CURLoption option, Value value) {
  if (curl_easy_setopt(easy, option, value) != CURLE_OK) broken_invariant("curl refused a transfer option");
}

template <class Value>
void set_multi(CURLM* multi, CURLMoption option, Value value) {
  if (curl_multi_setopt(multi, option, value) != CURLM_OK) broken_invariant("curl refused a multi option");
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

CurlDriver::CurlDriver(asio::any_io_executor executor, std::string user_agent, std::optional<std::string> ca_file,
                       WatchCheck watch_check)
    : executor_(std::move(executor)),
      user_agent_(std::move(user_agent)),
      ca_file_(std::move(ca_file)),
      timer_(executor_),
      nudge_timer_(executor_),
      watch_check_(std::move(watch_check)) {
  static std::once_flag global;
  std::call_once(global, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) broken_invariant("curl could not start");
  });
  spare_handles_.reserve(spare_handle_limit);
  multi_ = curl_multi_init();
  if (multi_ == nullptr) broken_invariant("curl could not make a multi handle");
  set_multi(multi_, CURLMOPT_SOCKETFUNCTION, &CurlDriver::on_socket);
  set_multi(multi_, CURLMOPT_SOCKETDATA, this);
  set_multi(multi_, CURLMOPT_TIMERFUNCTION, &CurlDriver::on_timer);
  set_multi(multi_, CURLMOPT_TIMERDATA, this);
  // curl's own limit follows the transfers running at the moment, so the last check of a
  // cycle would close the connections the next cycle's first checks could reuse.
  set_multi(multi_, CURLMOPT_MAXCONNECTS, pooled_connections);
}

CurlDriver::~CurlDriver() { close(); }

void CurlDriver::close() {
  if (multi_ == nullptr) return;
  while (!active_.empty()) {
    std::snprintf(active_.begin()->second->error, CURL_ERROR_SIZE, "the client was closed");
    finish(active_.begin()->first, CURLE_ABORTED_BY_CALLBACK);
  }
  hand_back(false);
  // Closes the pooled connections, which lets go of their sockets through on_close_socket.
  curl_multi_cleanup(multi_);
  multi_ = nullptr;
  for (CURL* easy : spare_handles_) curl_easy_cleanup(easy);
  spare_handles_.clear();
  forget_all();
  due_.reset();
  timer_set_for_.reset();
  timer_.cancel();
  nudge_timer_.cancel();
}

void CurlDriver::start(Hop hop, std::uint64_t id, std::unique_ptr<Completion<HttpResponse>> completion) {
  auto t = std::make_unique<Transfer>();
  t->id = id;
  t->completion = std::move(completion);
  if (multi_ == nullptr) {
    std::snprintf(t->error, sizeof t->error, "the client was closed");
    t->result.failure = t->error;
    t->completion->complete(std::move(t->result), false);
    return;
  }
  t->easy = take_handle();
  t->driver = this;
  t->ready = &ready_;
  t->url = std::move(hop.url);
  t->stop_at_head = hop.stop_at_head;
  t->nobody = hop.method == "HEAD";
  t->body_limit = hop.body_limit;
  for (const auto& line : hop.header_lines) t->headers = curl_slist_append(t->headers, line.c_str());
  // A body never waits for a "100 Continue".
  if (hop.body) t->headers = curl_slist_append(t->headers, "Expect:");

  CURL* e = t->easy;
  set(e, CURLOPT_CURLU, t->url.get());
  set(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // The client follows redirects itself: curl never does, so it needs no list of the
  // protocols a redirect may lead to.
  set(e, CURLOPT_FOLLOWLOCATION, 0L);
  set(e, CURLOPT_NOSIGNAL, 1L);
  // A transfer that ends while its name is still being looked up leaves the lookup
  // thread behind instead of waiting for it: a resolver that never answers would
  // otherwise hold up the whole event loop. The thread ends when the resolver gives up.
  set(e, CURLOPT_QUICK_EXIT, 1L);
  set(e, CURLOPT_USERAGENT, user_agent_.c_str());
  set(e, CURLOPT_TIMEOUT_MS, hop.timeout_ms);
  t->time_limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(hop.timeout_ms);
  if (hop.stall_seconds > 0) {
    // curl's measure of a stall: under a byte a second, averaged over the last few seconds,
    // for the whole period. A connection not made by then has stalled as well.
    t->stall_seconds = hop.stall_seconds;
    set(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(e, CURLOPT_LOW_SPEED_TIME, hop.stall_seconds);
    set(e, CURLOPT_CONNECTTIMEOUT, hop.stall_seconds);
  }
  set(e, CURLOPT_ERRORBUFFER, t->error);
  set(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(e, CURLOPT_HEADERFUNCTION, &on_transfer_header);
  set(e, CURLOPT_HEADERDATA, t.get());
  set(e, CURLOPT_WRITEFUNCTION, &on_transfer_body);
  set(e, CURLOPT_WRITEDATA, t.get());
  set(e, CURLOPT_PREREQFUNCTION, &on_transfer_connected);
  set(e, CURLOPT_PREREQDATA, t.get());
  set(e, CURLOPT_HTTPHEADER, t->headers);
  set(e, CURLOPT_OPENSOCKETFUNCTION, &CurlDriver::on_open_socket);
  set(e, CURLOPT_OPENSOCKETDATA, t.get());
  set(e, CURLOPT_CLOSESOCKETFUNCTION, &CurlDriver::on_close_socket);
  set(e, CURLOPT_CLOSESOCKETDATA, this);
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
  add(std::move(t));
}

// A transfer curl will not take fails alone; the client goes on serving the others.
void CurlDriver::add(std::unique_ptr<Transfer> transfer) {
  CURL* easy = transfer->easy;
  Transfer& t = *active_.emplace(easy, std::move(transfer)).first->second;
  if (const CURLMcode code = curl_multi_add_handle(multi_, easy); code != CURLM_OK) {
    std::snprintf(t.error, sizeof t.error, "the transfer could not be started: %s", curl_multi_strerror(code));
    auto node = active_.extract(easy);
    keep_handle(std::exchange(t.easy, nullptr));
    t.result.failure = t.error;
    t.completion->complete(std::move(t.result), false);
  }
  settle();
}

void CurlDriver::cancel(std::uint64_t id) {
  for (const auto& [easy, t] : active_) {
    if (t->completion == nullptr || t->id != id) continue;
    std::snprintf(t->error, sizeof t->error, "the request was abandoned");
    finish(easy, CURLE_ABORTED_BY_CALLBACK);
    settle();
    hand_back(false);
    return;
  }
}

void CurlDriver::fail_later(CURL* easy, const char* why) noexcept {
  const auto found = active_.find(easy);
  if (found == active_.end()) return;
  found->second->stopped_because = why;
  found->second->failed_in_callback = true;
  failures_pending_ = true;
}

// What a callback could not do, done now that curl has returned: the timeout it asked for
// is set (failing that, every transfer fails rather than wait for a timer that never
// comes), and the transfers that failed inside a callback end. Ending one calls curl
// again, which may leave more to do.
void CurlDriver::settle() {
  while (unset_timeout_ || failures_pending_) {
    if (const auto timeout = std::exchange(unset_timeout_, std::nullopt)) {
      try {
        set_timer(*timeout);
      } catch (...) {
        for (const auto& [easy, t] : active_) fail_later(easy, "the event loop could not set curl's timer");
      }
    }
    failures_pending_ = false;
    const auto failed = std::find_if(active_.begin(), active_.end(),
                                     [](const auto& entry) { return entry.second->failed_in_callback; });
    if (failed != active_.end()) {
      failures_pending_ = true;
      finish(failed->first, CURLE_ABORTED_BY_CALLBACK);
    }
  }
}

// Lets curl act on a ready socket or its timeout, then hands back what finished.
void CurlDriver::act(curl_socket_t socket, int events) {
  if (multi_ == nullptr) return;
  int running = 0;
  curl_multi_socket_action(multi_, socket, events, &running);
  after_curl();
}

// Lets curl run every transfer, whether or not it asked to be called for it.
void CurlDriver::act_on_all() {
  if (multi_ == nullptr) return;
  int running = 0;
  // The one call that runs every transfer and then tells which sockets each one waits on;
  // curl_multi_perform would leave the sockets it opens unwatched.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  curl_multi_socket_all(multi_, &running);
#pragma GCC diagnostic pop
  after_curl();
}

// Only with curl out of the way are the awaiting coroutines resumed (on this thread when
// they run on the driver's executor: a post would only add a hop).
void CurlDriver::after_curl() {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
    if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
  }
  settle();
  hand_back(true);
  nudge_connecting();
}

// A resumed coroutine may start transfers or close the driver meanwhile (which hands back
// the rest itself): each answer leaves the queue before it goes out.
void CurlDriver::hand_back(bool here) {
  while (!ready_.empty()) {
    Ready next = std::move(ready_.front());
    ready_.erase(ready_.begin());
    next.completion->complete(std::move(next.result), here);
  }
}

CURL* CurlDriver::take_handle() {
  if (spare_handles_.empty()) {
    CURL* easy = curl_easy_init();
    if (easy == nullptr) broken_invariant("curl could not make a transfer handle");
    return easy;
  }
  CURL* easy = spare_handles_.back();
  spare_handles_.pop_back();
  return easy;
}

// Every option goes back to its default, so nothing of one transfer reaches the next.
void CurlDriver::keep_handle(CURL* easy) noexcept {
  if (spare_handles_.size() >= spare_handle_limit) {
    curl_easy_cleanup(easy);
    return;
  }
  curl_easy_reset(easy);
  spare_handles_.push_back(easy);
}

void CurlDriver::finish(CURL* easy, CURLcode code) {
  auto node = active_.extract(easy);
  curl_multi_remove_handle(multi_, easy);
  Transfer& t = *node.mapped();
  keep_handle(std::exchange(t.easy, nullptr));
  // A drained transfer was handed out with its head already.
  if (t.completion == nullptr) return;
  HttpResponse& r = t.result;
  if (code == CURLE_OK) {
    if (!t.stop_at_head) r.body = std::move(t.body);
  } else if (!t.stopped_at_head) {
    // curl says timed out for a stall too: the time limit tells them apart.
    const bool timed_out = code == CURLE_OPERATION_TIMEDOUT;
    r.stalled = timed_out && t.stall_seconds > 0 && std::chrono::steady_clock::now() < t.time_limit;
    r.timed_out = timed_out && !r.stalled;
    r.failure = r.stalled                      ? "nothing came for " + std::to_string(t.stall_seconds) + " s"
                : t.stopped_because != nullptr ? t.stopped_because
                : t.error[0] != '\0'           ? t.error
                                               : curl_easy_strerror(code);
  }
  ready_.push_back({std::move(t.completion), std::move(r)});
}
