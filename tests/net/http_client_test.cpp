/*
 * Tests HttpClient end to end against a ReplayServer that plays scripted replies by method and
 * path and records every request it receives. Each test registers replies, builds a request with
 * get(), sends it through fetch(), and then checks the HttpResponse fields (status, body,
 * timed_out, stalled, failure) together with what the server recorded. The cases cover faulty
 * replies, the stall and size limits, query and header encoding, redirects and where credentials
 * go, TLS trust, running out of memory in a child process, concurrent sends and cancellation.
 * Every client here is built on test_loop(), and settings other than the defaults come from
 * HttpSettings fields set per test.
 */
#include "net/http_client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <cstdio>
#include <future>
#include <limits>

#include <sys/resource.h>
#include <unistd.h>

#include "eventually.hpp"
#include "http_settings.hpp"
#include "replay_server.hpp"
#include "run_awaitable.hpp"
#include "test_certs.hpp"
#include "test_loop.hpp"

using namespace std::chrono_literals;

namespace {

// Drives the client's send coroutine to completion with run_awaitable, so each test reads the
// response synchronously on its own thread.
HttpResponse fetch(HttpClient& client, HttpRequest request) { return run_awaitable(client.send(std::move(request))); }

// Only the total timeout differs from the defaults; tests use it with a large value, such as one
// hour, so that the limit itself never ends the transfer.
HttpSettings limit_of(std::chrono::milliseconds total) {
  HttpSettings settings;
  settings.total_timeout = total;
  return settings;
}

// Method, headers, body and limits keep their defaults; tests set them on the returned request as
// needed.
HttpRequest get(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  return request;
}

// One row of the outcome table: the reply the server plays and what the response must show for it.
struct OutcomeCase {
  std::string name;
  Reply reply;
  // Zero means no response head arrived at all, as in the slow_head and reset rows.
  long status;
  // False when the body is absent from the response, even if some of it came; a partial body is
  // never handed back.
  bool body_complete;
  bool timed_out;
};

class ClientOutcome : public testing::TestWithParam<OutcomeCase> {};

// Each row is checked on a fresh server and client, so one reply's fault cannot leak into the next
// row.
TEST_P(ClientOutcome, ReportsStatusBodyAndTimeout) {
  ReplayServer server;
  server.on("GET", "/thing", GetParam().reply);
  // Only the replies that must time out race the short limit.
  HttpClient client(test_loop(), GetParam().timed_out ? short_limit() : HttpSettings{});
  const HttpResponse response = fetch(client, get(server.base_url() + "/thing"));
  EXPECT_EQ(response.status, GetParam().status);
  EXPECT_EQ(response.body.has_value(), GetParam().body_complete);
  EXPECT_EQ(response.timed_out, GetParam().timed_out);
  // Only whole bodies are compared with the reply, since an incomplete one is absent rather than
  // truncated.
  if (GetParam().body_complete) {
    EXPECT_EQ(*response.body, GetParam().reply.body);
  }
  // Whatever is missing, the response says why.
  if (response.status == 0 || !response.body) {
    EXPECT_FALSE(response.failure.empty());
  }
}

// Test names come from each row's name field. Traced: slow_head expects timed_out, so the client
// gets short_limit() and its head, sent after 2 s, comes too late, giving status 0; cut keeps the
// status 200 of its head but loses the body without a time-out, because the server closed before
// the promised length.
INSTANTIATE_TEST_SUITE_P(
    Replies, ClientOutcome,
    testing::Values(
        OutcomeCase{"ok", json_reply(R"({"a":1})"), 200, true, false},
        OutcomeCase{"no_content", Reply{204, {}, ""}, 204, true, false},
        OutcomeCase{"server_error", Reply{503, {}, "down"}, 503, true, false},
        OutcomeCase{"redirect_without_location", Reply{302, {}, ""}, 302, true, false},
        OutcomeCase{"stall_after_head", Reply{200, {}, "{", 0ms, ReplyFault::stall}, 200, false, true},
        OutcomeCase{"closed_before_the_promised_length", Reply{200, {}, "{}", 0ms, ReplyFault::cut}, 200, false, false},
        OutcomeCase{"no_last_chunk", Reply{200, {}, "{}", 0ms, ReplyFault::unfinished_chunks}, 200, false, false},
        OutcomeCase{"slow_head", Reply{200, {}, "late", 2s}, 0, false, true},
        OutcomeCase{"reset", Reply{200, {}, "", 0ms, ReplyFault::reset}, 0, false, false}),
    [](const auto& info) { return info.param.name; });

// A client with a stall limit gives up on a server that sends nothing for that long, before
// the head and during the body, and says so apart from its time limit, which none of these
// transfers comes near; a body that keeps coming, however slowly and for however much
// longer than the stall limit, arrives whole. The limit is two seconds, as curl measures
// the rate once a second: a one-second limit could end a transfer that still moves.
TEST(HttpClient, StallLimitEndsOnlyATransferThatStopsMoving) {
  const struct {
    const char* what;
    Reply reply;
    long status;
    bool stalled;
  } cases[] = {
      {"never answered", Reply{200, {}, "late", 0ms, ReplyFault::silent}, 0, true},
      {"head, then nothing", Reply{200, {}, "{", 0ms, ReplyFault::stall}, 200, true},
      {"sixteen pieces over four seconds", Reply{200, {}, "slow but steady.", 0ms, ReplyFault::trickle}, 200, false},
  };
  ReplayServer server;
  HttpSettings settings;
  // hang_bound as the total limit keeps timed_out false in every case, so only the stall limit can
  // end these transfers.
  settings.total_timeout = hang_bound;
  // The failure text carries this value, which is why stalled rows expect "nothing came for 2 s".
  settings.stall_limit = 2s;
  HttpClient client(test_loop(), settings);
  // The same server and client serve all three cases, each registering its own reply for /thing
  // before fetching.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.on("GET", "/thing", c.reply);
    const HttpResponse response = fetch(client, get(server.base_url() + "/thing"));
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.stalled, c.stalled);
    EXPECT_FALSE(response.timed_out);
    // A stalled transfer keeps no body at all, even the one whose head and status 200 did arrive.
    EXPECT_EQ(response.body, c.stalled ? std::nullopt : std::optional(c.reply.body));
    EXPECT_EQ(response.failure, c.stalled ? "nothing came for 2 s" : "");
  }
}

// Each address lacks a scheme, names a scheme other than http, or has no host; every one must end
// with status 0 and a stated reason.
TEST(HttpClient, UnusableAddressesAreNeverFetched) {
  HttpClient client(test_loop());
  for (const std::string url : {"example.com/path", "ftp://127.0.0.1/x", "file:///etc/passwd", "", "http://"}) {
    const HttpResponse response = fetch(client, get(url));
    EXPECT_EQ(response.status, 0) << url;
    EXPECT_FALSE(response.failure.empty()) << url;
  }
}

TEST(HttpClient, RefusedConnectionIsNoResponse) {
  // The server is created only to claim a free port and then destroyed, so nothing listens there
  // and the connection is refused.
  unsigned short port = 0;
  {
    ReplayServer gone;
    port = gone.port();
  }
  HttpClient client(test_loop());
  const HttpResponse response = fetch(client, get("http://127.0.0.1:" + std::to_string(port) + "/"));
  EXPECT_EQ(response.status, 0);
  // A refusal is reported as a failure of its own, never as the time limit running out.
  EXPECT_FALSE(response.timed_out);
}

TEST(HttpClient, SendsUserAgentFormEncodedQueryAndOwnAccept) {
  ReplayServer server;
  server.on("GET", "/search", Reply{});
  HttpClient client(test_loop());
  HttpRequest request = get(server.base_url() + "/search?page=2");
  // Traced: "a b&c=d" goes out as "a+b%26c%3Dd", a space as '+' and '&' and '=' encoded so they
  // cannot split the pair; "~" becomes %7E while "*-._" stay as they are; "é" is encoded as its
  // UTF-8 bytes %C3%A9; the URL's own "page=2" stays first and the added pairs follow in order.
  request.query = {{"q", "a b&c=d"}, {"tilde", "~*-._"}, {"empty", ""}, {"é", "/"}};
  request.headers = {{"Accept", "application/json"}};
  ASSERT_EQ(fetch(client, request).status, 200);

  const auto seen = server.requests_to("/search");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].query, "page=2&q=a+b%26c%3Dd&tilde=%7E*-._&empty=&%C3%A9=%2F");
  EXPECT_EQ(seen[0].header("User-Agent"), "quorvel");
  EXPECT_EQ(seen[0].header("Accept"), "application/json");
  // Counting catches a second Accept from the client's defaults, which header() alone could hide
  // by returning the caller's value.
  const auto accepts =
      std::count_if(seen[0].headers.begin(), seen[0].headers.end(), [](const auto& h) { return h.first == "Accept"; });
  EXPECT_EQ(accepts, 1);
}

// The header lines a request went out with, sorted, but Host (it names the test's port).
std::vector<std::string> lines_but_host(const RecordedRequest& request) {
  // Sorting makes the comparison independent of the order in which the client wrote its headers.
  std::vector<std::string> lines;
  for (const auto& [name, value] : request.headers) {
    // Host is left out because it carries the server's port, which changes from run to run.
    if (name != "Host") lines.push_back(name + ": " + value);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A request carries the headers it names, the user agent and what HTTP needs to frame it:
// curl's own "Accept: */*", and the form type it gives a body, stay home.
TEST(HttpClient, SendsOnlyTheHeadersTheRequestNames) {
  using Lines = std::vector<std::string>;
  // Each row's sent list is sorted as lines_but_host sorts, so it can be compared directly; a POST
  // with the three-byte body "raw" must carry "Content-Length: 3" and no Content-Type unless the
  // request names one.
  const struct {
    const char* what;
    std::string method;
    std::vector<HttpHeader> headers;
    std::string body;
    Lines sent;
  } cases[] = {
      {"a GET naming none", "GET", {}, "", {"User-Agent: quorvel"}},
      {"its own Accept", "GET", {{"Accept", "text/plain"}}, "", {"Accept: text/plain", "User-Agent: quorvel"}},
      {"a token alone",
       "DELETE",
       {{"Authorization", "Bearer t", true}},
       "",
       {"Authorization: Bearer t", "User-Agent: quorvel"}},
      {"a body without a type", "POST", {}, "raw", {"Content-Length: 3", "User-Agent: quorvel"}},
      {"a body with its type",
       "POST",
       {{"Content-Type", "text/plain"}},
       "raw",
       {"Content-Length: 3", "Content-Type: text/plain", "User-Agent: quorvel"}},
  };
  ReplayServer server;
  HttpClient client(test_loop());
  for (const auto& c : cases) {
    server.on(c.method, "/thing", Reply{});
    HttpRequest request = get(server.base_url() + "/thing");
    request.method = c.method;
    request.headers = c.headers;
    request.body = c.body;
    ASSERT_EQ(fetch(client, request).status, 200) << c.what;
    // The last recorded request is the one this iteration just sent.
    EXPECT_EQ(lines_but_host(server.requests().back()), c.sent) << c.what;
  }
}

TEST(HttpClient, HeaderValueWithControlCharacterIsNeverSent) {
  ReplayServer server;
  server.on("GET", "/", Reply{});
  HttpClient client(test_loop());
  for (const std::string& value :
       std::vector<std::string>{"tok\r\nX-Injected: 1", "tok\nX", "tok\rX", std::string("tok\0X", 5), "tok\x7f"}) {
    HttpRequest request = get(server.base_url() + "/");
    request.headers = {{"Authorization", "Bearer " + value, true}};
    const HttpResponse response = fetch(client, request);
    EXPECT_EQ(response.status, 0);
    EXPECT_FALSE(response.failure.empty());
  }
  // None of these requests reached the server: they are rejected before anything is sent.
  EXPECT_TRUE(server.requests().empty());
  // A tab is an allowed character in a header value, so this request must go through.
  HttpRequest tab = get(server.base_url() + "/");
  tab.headers = {{"X-Tab", "a\tb"}};
  EXPECT_EQ(fetch(client, tab).status, 200);
}

TEST(HttpClient, EmptyHeaderValueIsSentEmpty) {
  ReplayServer server;
  server.on("GET", "/", Reply{});
  HttpClient client(test_loop());
  HttpRequest request = get(server.base_url() + "/");
  // An empty value must be sent as an empty header rather than left out.
  request.headers = {{"X-Empty", ""}};
  ASSERT_EQ(fetch(client, request).status, 200);
  EXPECT_EQ(server.requests().at(0).header("X-Empty"), "");
}

// Credentials of both kinds: one marked header, and Authorization either as an unmarked
// header or from basic auth.
HttpRequest credential_post(const std::string& url, bool basic) {
  HttpRequest request = get(url);
  request.method = "POST";
  request.body = R"({"secret":true})";
  // The third field marks X-Api-Token as a credential; X-Plain is unmarked and must follow any
  // redirect.
  request.headers = {{"X-Api-Token", "tok", true}, {"X-Plain", "kept"}};
  if (basic) {
    // With basic auth the Authorization header is built from the user name and password rather
    // than taken from the header list.
    request.basic_auth = BasicAuth{"user", "pass"};
  } else {
    request.headers.push_back({"Authorization", "Bearer unmarked"});
  }
  return request;
}

struct HostCase {
  std::string name;
  int status;
  // The redirect's target host: "" for a relative address on the same host.
  std::string host;
  // Whether the marked header, Authorization and the body all reach the redirect's target.
  bool credentials_kept;
};

class RedirectHost : public testing::TestWithParam<HostCase> {};

// The server listens on 127.0.0.1 only, so "localhost" reaches it under another name.
TEST_P(RedirectHost, CredentialsAndBodyStayWithTheOriginalHost) {
  const auto& c = GetParam();
  ReplayServer server;
  // An empty host gives the relative "/target", which resolves against the starting request's
  // host.
  const std::string target = (c.host.empty() ? "" : server.base_url(c.host)) + "/target";
  server.on("POST", "/start", redirect_reply(c.status, target));
  server.on("POST", "/target", Reply{});
  HttpClient client(test_loop());
  // One run with an unmarked Authorization header and one with basic auth, in that order, so
  // /start and /target each record two requests.
  for (const bool basic : {false, true}) {
    ASSERT_EQ(fetch(client, credential_post(server.base_url() + "/start", basic)).status, 200);
  }

  const auto first = server.requests_to("/start");
  EXPECT_EQ(first.at(0).header("X-Api-Token"), "tok");
  EXPECT_EQ(first.at(0).header("Authorization"), "Bearer unmarked");
  EXPECT_EQ(first.at(1).header("Authorization"), "Basic dXNlcjpwYXNz");
  EXPECT_EQ(first.at(0).body, R"({"secret":true})");
  for (const auto& moved : server.requests_to("/target")) {
    EXPECT_EQ(moved.header("X-Api-Token").has_value(), c.credentials_kept);
    EXPECT_EQ(moved.header("Authorization").has_value(), c.credentials_kept);
    EXPECT_EQ(moved.header("X-Plain"), "kept");
    EXPECT_EQ(moved.header("Accept"), std::nullopt);
    // On another host the body is dropped along with the credentials, even for 307 and 308, which
    // otherwise keep the method.
    EXPECT_EQ(moved.body, c.credentials_kept ? R"({"secret":true})" : "");
  }
  EXPECT_EQ(server.requests_to("/target").size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Hosts, RedirectHost,
                         testing::Values(HostCase{"other_host", 307, "localhost", false},
                                         HostCase{"other_host_permanent", 308, "localhost", false},
                                         HostCase{"same_host", 308, "", true},
                                         HostCase{"same_host_by_full_address", 307, "127.0.0.1", true}),
                         [](const auto& info) { return info.param.name; });

struct MethodCase {
  int status;
  std::string method;
  std::string then_method;
  bool body_kept;
};

class RedirectMethod : public testing::TestWithParam<MethodCase> {};

TEST_P(RedirectMethod, FollowsWithTheRightMethod) {
  const auto& c = GetParam();
  ReplayServer server;
  server.on(c.method, "/from", redirect_reply(c.status, "/to"));
  server.on(c.then_method, "/to", Reply{200, {}, "arrived"});
  HttpClient client(test_loop());
  HttpRequest request = get(server.base_url() + "/from");
  request.method = c.method;
  request.body = "payload";
  const HttpResponse response = fetch(client, request);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "arrived");
  const auto to = server.requests_to("/to").at(0);
  EXPECT_EQ(to.method, c.then_method);
  EXPECT_EQ(to.body, c.body_kept ? "payload" : "");
}

// Traced: 301 and 302 turn a POST into a GET without its body, 303 turns even a PUT into a GET,
// while 301 leaves a PUT a PUT with its body, and 307 and 308 keep both method and body.
INSTANTIATE_TEST_SUITE_P(Statuses, RedirectMethod,
                         testing::Values(MethodCase{301, "POST", "GET", false}, MethodCase{302, "POST", "GET", false},
                                         MethodCase{303, "PUT", "GET", false}, MethodCase{301, "PUT", "PUT", true},
                                         MethodCase{307, "POST", "POST", true}, MethodCase{308, "PUT", "PUT", true}));

TEST(HttpClient, FollowsTenRedirectsButNotEleven) {
  ReplayServer server;
  // Builds the chain /r0 to /r11, each path redirecting to the next, with /r11 answering 200.
  for (int i = 0; i < 11; ++i)
    server.on("GET", "/r" + std::to_string(i), redirect_reply(302, "/r" + std::to_string(i + 1)));
  server.on("GET", "/r11", Reply{200, {}, "end"});
  HttpClient client(test_loop());
  // Starting at /r1 takes ten redirects, /r1 through /r10, to reach /r11, which is within the cap.
  EXPECT_EQ(fetch(client, get(server.base_url() + "/r1")).status, 200);
  // Starting at /r0 takes eleven, one past the cap, and must end with status 0 without reporting a
  // time-out.
  const HttpResponse too_many = fetch(client, get(server.base_url() + "/r0"));
  EXPECT_EQ(too_many.status, 0);
  EXPECT_FALSE(too_many.timed_out);
}

TEST(HttpClient, RedirectToAnotherSchemeIsNoResponse) {
  ReplayServer server;
  server.on("GET", "/", redirect_reply(302, "file:///etc/passwd"));
  HttpClient client(test_loop());
  // A redirect to the file scheme is refused just like a request made directly with it.
  EXPECT_EQ(fetch(client, get(server.base_url() + "/")).status, 0);
}

TEST(HttpClient, HeadOnlyStopsAtTheHead) {
  ReplayServer server;
  server.on("GET", "/", Reply{200, {}, "never read", 0ms, ReplyFault::stall});
  // A client waiting for the body would reach the limit and say it timed out.
  HttpClient client(test_loop());
  HttpRequest request = get(server.base_url() + "/");
  // The body stalls, so only a client that stops after the head comes back with status 200 and no
  // time-out.
  request.head_only = true;
  const HttpResponse response = fetch(client, request);
  EXPECT_EQ(response.status, 200);
  EXPECT_FALSE(response.timed_out);
}

TEST(HttpClient, EndlessBodyStopsAtTheRequestsLimit) {
  ReplayServer server;
  server.on("GET", "/", Reply{200, {}, "x", 0ms, ReplyFault::endless});
  HttpClient client(test_loop());
  HttpRequest request = get(server.base_url() + "/");
  // One MiB, 1048576 bytes, the number the log line below reports.
  request.body_limit = 1024 * 1024;
  // Captures standard error to check the single line the client writes when it stops the transfer.
  testing::internal::CaptureStderr();
  const HttpResponse response = fetch(client, request);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(response.status, 200);
  // Passing the limit drops the body entirely instead of handing back the first MiB.
  EXPECT_FALSE(response.body.has_value());
  EXPECT_FALSE(response.timed_out);
  EXPECT_EQ(response.failure, "the reply passed its size limit");
  EXPECT_EQ(log,
            "quorvel: the reply from 127.0.0.1 passed the limit of 1048576 bytes kept for it; the transfer was "
            "stopped\n");
}

// The first field of /proc/self/statm is the process's total size in pages, multiplied here by the
// page size to give bytes; an unreadable file aborts rather than letting the memory cap be
// computed from zero.
std::size_t address_space_in_use() {
  std::size_t pages = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr || std::fscanf(statm, "%zu", &pages) != 1) std::abort();
  std::fclose(statm);
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Fetches an endless body with no limit of its own in a process with little memory to
// spare, and ends the process with 0 when the transfer failed for want of memory.
void fetch_until_memory_runs_out() {
  ReplayServer server;
  server.on("GET", "/", Reply{200, {}, "x", 0ms, ReplyFault::endless});
  // A limit never reached: the test's own time-out bounds it.
  HttpClient client(test_loop(), limit_of(std::chrono::hours(1)));
  HttpRequest request = get(server.base_url() + "/");
  // The largest size_t keeps the request's own limit from ever triggering, so only memory can end
  // the body.
  request.body_limit = std::numeric_limits<std::size_t>::max();
  // The cap is current use plus 128 MiB; with 200 MiB in use the process may grow to 328 MiB.
  const rlim_t room = address_space_in_use() + 128 * 1024 * 1024;
  const rlimit limit{room, room};
  // The cap is set only after the server and client exist, so their own setup is already in place
  // when it takes effect.
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::abort();
  const HttpResponse response = fetch(client, request);
  const bool failed =
      response.status == 200 && !response.body && response.failure == "the reply could not be kept in memory";
  // _Exit ends the child at once with this code, running no destructors or exit handlers in the
  // capped process.
  std::_Exit(failed ? 0 : 1);
}

// Memory running out while a body grows fails that transfer; it must not end the program.
TEST(HttpClientDeathTest, RunningOutOfMemoryFailsTheTransfer) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's allocator ends the process instead of throwing std::bad_alloc";
#endif
  // The threadsafe style runs the death test by re-executing the test binary in the child rather
  // than forking this process as it is.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Only exit code 0 passes, and any standard error output is accepted.
  EXPECT_EXIT(fetch_until_memory_runs_out(), testing::ExitedWithCode(0), "");
}

class Https : public testing::Test {
 protected:
  // Creates a CA and a leaf it signs for loopback, writes their PEM files into the temporary
  // directory, and starts a TLS server from the leaf's certificate and key.
  void SetUp() override {
    const TestCert ca = make_ca();
    const TestCert leaf = make_leaf(ca, loopback_spec());
    write_pem(dir.path() / "ca.pem", ca.cert_pem);
    write_pem(dir.path() / "leaf.pem", leaf.cert_pem);
    write_pem(dir.path() / "leaf.key", leaf.key_pem);
    // The server is optional so it can be built here, once its files exist.
    server.emplace(TlsFiles{dir.path() / "leaf.pem", dir.path() / "leaf.key"});
    server->on("GET", "/", Reply{200, {}, "secure"});
  }
  // Declared before server, so the server is destroyed before the directory holding its
  // certificate files is removed.
  TempDir dir;
  std::optional<ReplayServer> server;
};

TEST_F(Https, TrustsTheConfiguredCa) {
  HttpSettings settings;
  settings.ca_file = (dir.path() / "ca.pem").string();
  HttpClient client(test_loop(), settings);
  // The leaf must be accepted both under the address and under the name localhost.
  for (const auto* host : {"127.0.0.1", "localhost"}) {
    const HttpResponse response = fetch(client, get(server->base_url(host) + "/"));
    EXPECT_EQ(response.status, 200) << host << ": " << response.failure;
    EXPECT_EQ(response.body, "secure");
  }
}

TEST_F(Https, RefusesAnUnknownIssuer) {
  // Without ca_file the test CA is unknown to the client, so the handshake must fail and nothing
  // is fetched.
  HttpClient client(test_loop());
  const HttpResponse response = fetch(client, get(server->base_url() + "/"));
  EXPECT_EQ(response.status, 0);
  EXPECT_FALSE(response.failure.empty());
}

TEST(HttpClient, ManyConcurrentRequestsOnOneClient) {
  ReplayServer server;
  constexpr int count = 64;
  // Every reply is delayed 20 ms so that the sends overlap.
  for (int i = 0; i < count; ++i) server.on("GET", "/" + std::to_string(i), Reply{200, {}, std::to_string(i), 20ms});
  HttpClient client(test_loop());
  // Four pool threads run sends on the one client at the same time.
  asio::thread_pool pool(4);
  std::vector<std::future<HttpResponse>> results;
  for (int i = 0; i < count; ++i) {
    results.push_back(
        asio::co_spawn(pool, client.send(get(server.base_url() + "/" + std::to_string(i))), asio::use_future));
  }
  for (int i = 0; i < count; ++i) {
    const HttpResponse response = results[i].get();
    EXPECT_EQ(response.status, 200);
    // Each response must carry its own path's number, so answers never cross between concurrent
    // transfers.
    EXPECT_EQ(response.body, std::to_string(i));
  }
  pool.join();
}

TEST(HttpClient, CancellingTheCallerAbandonsTheTransfer) {
  using namespace asio::experimental::awaitable_operators;
  ReplayServer server;
  server.on("GET", "/", Reply{200, {}, "", 0ms, ReplyFault::stall});
  // Only a client that waits for its limit after being cancelled takes that long.
  HttpClient client(test_loop(), limit_of(std::chrono::minutes(1)));
  const auto start = std::chrono::steady_clock::now();
  // The send races a 100 ms timer; index 1 means the timer won and the send was cancelled.
  const auto winner = run_awaitable([&]() -> asio::awaitable<std::size_t> {
    asio::steady_timer timer(co_await asio::this_coro::executor, 100ms);
    auto result = co_await (client.send(get(server.base_url() + "/")) || timer.async_wait(asio::use_awaitable));
    co_return result.index();
  }());
  EXPECT_EQ(winner, 1u);
  // Thirty seconds is far below the client's one-minute limit, so passing shows the cancelled
  // transfer did not wait for that limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

}  // namespace
