#include "net/curl_driver.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>

#include "common/invariant.hpp"
#include "net/curl_transfer.hpp"

namespace {

// The idle connections kept for reuse.
constexpr long pooled_connections = 32;
// The transfer handles kept for reuse: a reset costs less than a new handle.
constexpr std::size_t spare_handle_limit = 16;

}  // namespace

// One socket curl asked us to watch. The descriptor stays curl's: it is released, never
// closed, when curl closes it, or when curl stops watching a socket it may close behind
// our back. A connection's socket stays registered while it rests in curl's pool between
// transfers, so the next transfer on it costs no registration.
struct CurlDriver::Watch {
  Watch(const asio::any_io_executor& executor, curl_socket_t socket) : descriptor(executor, socket) {}
  ~Watch() { stop(); }
  void stop() {
    if (descriptor.is_open()) descriptor.release();
  }
  bool gone() const { return !descriptor.is_open(); }

  asio::posix::stream_descriptor descriptor;
  int wanted = 0;
  bool reading = false;
  bool writing = false;
};

namespace {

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

CurlDriver::CurlDriver(asio::any_io_executor executor, std::string user_agent, std::optional<std::string> ca_file)
    : executor_(std::move(executor)),
      user_agent_(std::move(user_agent)),
      ca_file_(std::move(ca_file)),
      timer_(executor_) {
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
  for (auto& [fd, watch] : watches_) watch->stop();
  watches_.clear();
  due_.reset();
  timer_set_for_.reset();
  timer_.cancel();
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
  set(e, CURLOPT_USERAGENT, user_agent_.c_str());
  set(e, CURLOPT_TIMEOUT_MS, hop.timeout_ms);
  set(e, CURLOPT_ERRORBUFFER, t->error);
  set(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(e, CURLOPT_HEADERFUNCTION, &on_transfer_header);
  set(e, CURLOPT_HEADERDATA, t.get());
  set(e, CURLOPT_WRITEFUNCTION, &on_transfer_body);
  set(e, CURLOPT_WRITEDATA, t.get());
  set(e, CURLOPT_HTTPHEADER, t->headers);
  set(e, CURLOPT_OPENSOCKETFUNCTION, &CurlDriver::on_open_socket);
  set(e, CURLOPT_OPENSOCKETDATA, this);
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
  active_.emplace(e, std::move(t));
  if (curl_multi_add_handle(multi_, e) != CURLM_OK) broken_invariant("curl could not add a transfer");
}

void CurlDriver::cancel(std::uint64_t id) {
  for (const auto& [easy, t] : active_) {
    if (t->completion == nullptr || t->id != id) continue;
    std::snprintf(t->error, sizeof t->error, "the request was abandoned");
    finish(easy, CURLE_ABORTED_BY_CALLBACK);
    hand_back(false);
    rest_soon();
    return;
  }
}

int CurlDriver::on_socket(CURL*, curl_socket_t socket, int what, void* user, void*) noexcept {
  try {
    static_cast<CurlDriver*>(user)->watch(socket, what);
    return 0;
  } catch (...) {
    return -1;
  }
}

int CurlDriver::on_timer(CURLM*, long timeout_ms, void* user) noexcept {
  try {
    static_cast<CurlDriver*>(user)->set_timer(timeout_ms);
    return 0;
  } catch (...) {
    return -1;
  }
}

curl_socket_t CurlDriver::on_open_socket(void* user, curlsocktype, curl_sockaddr* address) noexcept {
  const curl_socket_t socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (socket == CURL_SOCKET_BAD) return socket;
  try {
    static_cast<CurlDriver*>(user)->connections_.insert(socket);
    return socket;
  } catch (...) {
    ::close(socket);
    return CURL_SOCKET_BAD;
  }
}

int CurlDriver::on_close_socket(void* user, curl_socket_t socket) noexcept {
  auto& self = *static_cast<CurlDriver*>(user);
  self.connections_.erase(socket);
  self.forget(socket);
  return ::close(socket);
}

// A connection's socket is closed through on_close_socket, so its watch can outlive the
// transfer (until rest_soon); any other socket (the name resolver's, say) may be closed
// without a word once curl stops watching it, and a number reused later must not find a
// stale watch.
void CurlDriver::watch(curl_socket_t socket, int what) {
  if (what == CURL_POLL_REMOVE) {
    if (!connections_.contains(socket)) {
      forget(socket);
    } else if (const auto found = watches_.find(socket); found != watches_.end()) {
      found->second->wanted = 0;
    }
    return;
  }
  auto& watch = watches_[socket];
  if (!watch) watch = std::make_shared<Watch>(executor_, socket);
  watch->wanted = what;
  arm(watch);
}

void CurlDriver::forget(curl_socket_t socket) noexcept {
  const auto found = watches_.find(socket);
  if (found == watches_.end()) return;
  found->second->stop();
  watches_.erase(found);
}

// One wait per direction curl wants and none is pending for; a wait that ends after
// curl stopped wanting its direction does nothing.
void CurlDriver::arm(const std::shared_ptr<Watch>& watch) {
  const auto wait = [&](asio::posix::descriptor_base::wait_type type, int event, bool Watch::*pending) {
    if ((watch->wanted & event) == 0 || (*watch).*pending) return;
    (*watch).*pending = true;
    watch->descriptor.async_wait(type, [weak = weak_from_this(), watch, event, pending](const asio::error_code& ec) {
      (*watch).*pending = false;
      const auto self = weak.lock();
      if (ec || watch->gone() || self == nullptr || (watch->wanted & event) == 0) return;
      self->act(watch->descriptor.native_handle(), event == CURL_POLL_IN ? CURL_CSELECT_IN : CURL_CSELECT_OUT);
      if (!watch->gone()) self->arm(watch);
    });
  };
  wait(asio::posix::descriptor_base::wait_read, CURL_POLL_IN, &Watch::reading);
  wait(asio::posix::descriptor_base::wait_write, CURL_POLL_OUT, &Watch::writing);
}

void CurlDriver::set_timer(long timeout_ms) {
  using std::chrono::steady_clock;
  if (timeout_ms < 0) {
    due_.reset();
    if (timer_set_for_) timer_.cancel();
    timer_set_for_.reset();
    return;
  }
  if (timeout_ms == 0) {
    due_ = steady_clock::now();
    if (kick_posted_) return;
    kick_posted_ = true;
    asio::post(executor_, [weak = weak_from_this()] {
      if (const auto self = weak.lock()) {
        self->kick_posted_ = false;
        self->on_due();
      }
    });
    return;
  }
  due_ = steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // A timer set earlier fires first and is then set again: cheaper than moving it.
  if (!timer_set_for_ || *timer_set_for_ > *due_) wait_for(*due_);
}

void CurlDriver::wait_for(std::chrono::steady_clock::time_point when) {
  timer_set_for_ = when;
  timer_.expires_at(when);
  timer_.async_wait([weak = weak_from_this(), when](const asio::error_code& ec) {
    const auto self = weak.lock();
    if (ec || self == nullptr || self->timer_set_for_ != when) return;
    self->timer_set_for_.reset();
    self->on_due();
  });
}

void CurlDriver::on_due() {
  if (!due_) return;
  if (*due_ > std::chrono::steady_clock::now()) {
    if (!timer_set_for_) wait_for(*due_);
    return;
  }
  due_.reset();
  act(CURL_SOCKET_TIMEOUT, 0);
}

// Lets curl act on a ready socket or its timeout, then hands back what finished. Only
// then, with curl out of the way, are the awaiting coroutines resumed (on this thread when
// they run on the driver's executor: a post would only add a hop).
void CurlDriver::act(curl_socket_t socket, int events) {
  if (multi_ == nullptr) return;
  int running = 0;
  curl_multi_socket_action(multi_, socket, events, &running);
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
    if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
  }
  hand_back(true);
  rest_soon();
}

// While transfers follow each other, a resting connection stays registered for the next
// one. Once none runs, nothing stays registered: a server hanging up on a resting
// connection then wakes nobody (curl finds the connection dead when it next looks). The
// check waits for the handlers already queued, which often start the next transfers.
void CurlDriver::rest_soon() {
  if (!active_.empty() || rest_posted_) return;
  rest_posted_ = true;
  asio::post(executor_, [weak = weak_from_this()] {
    const auto self = weak.lock();
    if (self == nullptr) return;
    self->rest_posted_ = false;
    if (!self->active_.empty()) return;
    std::erase_if(self->watches_, [](const auto& entry) {
      if (entry.second->wanted != 0) return false;
      entry.second->stop();
      return true;
    });
  });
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
    r.timed_out = code == CURLE_OPERATION_TIMEDOUT;
    r.failure = t.stopped_because != nullptr ? t.stopped_because
                : t.error[0] != '\0'         ? t.error
                                             : curl_easy_strerror(code);
  }
  ready_.push_back({std::move(t.completion), std::move(r)});
}
