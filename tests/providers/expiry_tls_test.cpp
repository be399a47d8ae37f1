#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "check_harness.hpp"
#include "closed_port.hpp"
#include "common/dates.hpp"
#include "providers/expiry.hpp"
#include "several_addresses.hpp"
#include "test_certs.hpp"

namespace {

using asio::ip::tcp;
constexpr std::int64_t day = 86'400;

enum class Behaviour {
  // Completes the TLS handshake with its certificate, after the given delay from accepting,
  // then waits for the client to leave.
  serve,
  // Accepts and says nothing.
  silent,
  // Accepts and closes at once.
  hang_up,
};

// A loopback server on a thread of its own for the certificate check to connect to, on
// 127.0.0.1 unless given another loopback address and a port.
class TlsServer {
 public:
  explicit TlsServer(Behaviour behaviour, const TestCert& cert = {}, const char* address = "127.0.0.1",
                     unsigned short port = 0, std::chrono::milliseconds delay = {})
      : behaviour_(behaviour), delay_(delay) {
    if (behaviour == Behaviour::serve) {
      tls_.use_certificate_chain(asio::buffer(cert.cert_pem));
      tls_.use_private_key(asio::buffer(cert.key_pem), asio::ssl::context::pem);
    }
    acceptor_.open(tcp::v4());
    acceptor_.bind(tcp::endpoint(asio::ip::make_address(address), port));
    acceptor_.listen();
    asio::co_spawn(io_, accept_loop(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~TlsServer() {
    io_.stop();
    thread_.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto socket = co_await acceptor_.async_accept(asio::use_awaitable);
      if (behaviour_ == Behaviour::hang_up) continue;
      if (behaviour_ == Behaviour::silent) {
        silent_.push_back(std::move(socket));
        continue;
      }
      asio::co_spawn(io_, serve(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    asio::steady_timer pause(io_, delay_);
    co_await pause.async_wait(asio::use_awaitable);
    asio::ssl::stream<tcp::socket> stream(std::move(socket), tls_);
    co_await stream.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
    char byte = 0;
    co_await stream.async_read_some(asio::buffer(&byte, 1), asio::use_awaitable);
  }

  Behaviour behaviour_;
  std::chrono::milliseconds delay_;
  asio::io_context io_;
  asio::ssl::context tls_{asio::ssl::context::tls_server};
  tcp::acceptor acceptor_{io_};
  std::vector<tcp::socket> silent_;
  std::thread thread_;
};

// The certificate check against loopback servers, trusting a test authority of its own.
class TlsCheck : public ::testing::Test {
 protected:
  TlsCheck() {
    write_pem(roots_.path() / "roots.pem", authority_.cert_pem);
    harness_.context.tls_roots_file = (roots_.path() / "roots.pem").string();
    harness_.clock.now = now_;
  }

  CertSpec valid_for(std::int64_t not_before, std::int64_t not_after) const {
    CertSpec spec = loopback_spec();
    spec.not_before = now_ + not_before;
    spec.not_after = now_ + not_after;
    return spec;
  }

  Result<CheckOutcome> check(const std::string& host) { return harness_.check("tls", {{"host", host}}); }

  const std::int64_t now_ = days_from_now(0);
  TestCert authority_ = make_ca();
  TempDir roots_;
  CheckHarness harness_;
};

enum class Issuer { authority, other_authority, itself };

// One fault per certificate: with several, the handshake names only the first it finds.
TEST_F(TlsCheck, JudgesEachCertificateByItsDatesAndItsTrust) {
  const auto other_authority = make_ca();
  const struct {
    const char* name;
    std::int64_t not_before, not_after;
    Issuer issuer;
    std::vector<std::string> names;
    const char* host;
    Level level;
    const char* detail;  // {} is the date of not_after
  } cases[] = {
      {"valid", -day, 365 * day, Issuer::authority, {"localhost"}, "localhost", Level::ok, "expires in 365 days ({})"},
      {"address literal", -day, 365 * day, Issuer::authority, {}, "127.0.0.1", Level::ok, "expires in 365 days ({})"},
      {"15 days left",
       -day,
       15 * day,
       Issuer::authority,
       {"localhost"},
       "localhost",
       Level::ok,
       "expires in 15 days ({})"},
      {"10 days left",
       -day,
       10 * day,
       Issuer::authority,
       {"localhost"},
       "localhost",
       Level::warn,
       "expires in 10 days ({})"},
      {"2 days left",
       -day,
       2 * day,
       Issuer::authority,
       {"localhost"},
       "localhost",
       Level::fail,
       "expires in 2 days ({})"},
      {"expired",
       -30 * day,
       -day,
       Issuer::authority,
       {"localhost"},
       "localhost",
       Level::fail,
       "expired 1 days ago ({})"},
      {"not yet valid",
       day,
       365 * day,
       Issuer::authority,
       {"localhost"},
       "localhost",
       Level::fail,
       "the certificate isn't valid yet"},
      {"other name",
       -day,
       30 * day,
       Issuer::authority,
       {"other.example"},
       "localhost",
       Level::fail,
       "the certificate isn't valid for this host name"},
      {"name but no address",
       -day,
       30 * day,
       Issuer::authority,
       {"localhost"},
       "127.0.0.1",
       Level::fail,
       "the certificate isn't valid for this host name"},
      {"other name, expired",
       -30 * day,
       -day,
       Issuer::authority,
       {"other.example"},
       "localhost",
       Level::fail,
       "expired 1 days ago ({})"},
      {"self-signed",
       -day,
       365 * day,
       Issuer::itself,
       {"localhost"},
       "localhost",
       Level::fail,
       "the certificate isn't signed by a trusted authority"},
      {"unknown authority",
       -day,
       365 * day,
       Issuer::other_authority,
       {"localhost"},
       "localhost",
       Level::fail,
       "the certificate isn't signed by a trusted authority"},
      {"self-signed, expired",
       -30 * day,
       -day,
       Issuer::itself,
       {"localhost"},
       "localhost",
       Level::fail,
       "expired 1 days ago ({})"},
  };
  for (const auto& c : cases) {
    auto spec = valid_for(c.not_before, c.not_after);
    spec.dns_names = c.names;
    spec.ip_addresses = c.names.empty() ? std::vector<std::string>{"127.0.0.1"} : std::vector<std::string>{};
    const auto cert = c.issuer == Issuer::itself            ? make_self_signed(spec)
                      : c.issuer == Issuer::other_authority ? make_leaf(other_authority, spec)
                                                            : make_leaf(authority_, spec);
    TlsServer server(Behaviour::serve, cert);
    const auto result = check(fmt::format("{}:{}", c.host, server.port()));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->level, c.level) << c.name;
    EXPECT_EQ(result->detail, fmt::format(fmt::runtime(c.detail), utc_date_text(spec.not_after))) << c.name;
    EXPECT_EQ(result->url, std::string("https://") + c.host) << c.name;
  }
}

TEST_F(TlsCheck, ReadsHostAndPortFromAWholeAddress) {
  TlsServer server(Behaviour::serve, make_leaf(authority_, valid_for(-day, 100 * day)));
  const auto result = check(fmt::format(" HTTPS://LocalHost:{}/some/path ", server.port()));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->level, Level::ok);
  EXPECT_EQ(result->url, "https://localhost");
}

// Every case keeps the usual limit: the silent server's case must connect within it before
// its handshake can time out, and a short limit would race that connection. The harness
// answers "localhost" and nothing else, so "nothing.invalid" doesn't resolve.
TEST_F(TlsCheck, FailsWithTheLinkWhenNoHandshakeHappens) {
  TlsServer silent(Behaviour::silent);
  const ClosedPort refusing;
  const auto closed = refusing.number();
  const struct {
    std::string host;
    std::string detail;
    const char* link;
  } cases[] = {
      {fmt::format("localhost:{}", closed), fmt::format("can't connect to localhost:{}", closed), "https://localhost"},
      {fmt::format("127.0.0.1:{}", silent.port()), "timed out during the TLS handshake", "https://127.0.0.1"},
      {"nothing.invalid", "can't connect to nothing.invalid:443", "https://nothing.invalid"},
      {"localhost:abc", "that isn't a valid host name", "https://localhost:abc"},
      {"localhost:", "that isn't a valid host name", "https://localhost:"},
      {fmt::format("[::1]:{}", closed), "that isn't a valid host name", "https://[::1]"},
      {"under_score-.example", "that isn't a valid host name", "https://under_score-.example"},
      {"1.2.3.999", "that isn't a valid host name", "https://1.2.3.999"},
  };
  for (const auto& c : cases) {
    const auto result = check(c.host);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->level, Level::fail) << c.host;
    EXPECT_EQ(result->detail, c.detail) << c.host;
    EXPECT_EQ(result->url, c.link) << c.host;
  }
}

// The certificate check shares its connect limit between a name's addresses as the port
// check does: one that never answers leaves the next time to answer, and one that fails
// gives way at once, whatever its error. "timed out connecting" means the limit or an
// address's share of it ended an attempt nobody had answered; when every address failed
// before that, out of reach included, the check can't connect. The cases that end without
// a silent address keep the usual limit, which they never reach.
TEST_F(TlsCheck, ReadsTheCertificateAtALaterAddressWithinTheLimit) {
  using enum AddressReply;
  const struct {
    const char* name;
    std::vector<AddressReply> replies;
    std::chrono::milliseconds limit;
    Level level;
    const char* detail;  // {date} is the date of not_after, {port} the name's port
  } cases[] = {
      {"dead, then serving", {drops, serves}, std::chrono::seconds(10), Level::ok, "expires in 365 days ({date})"},
      {"all dead", {drops, drops}, std::chrono::seconds(1), Level::fail, "timed out connecting"},
      {"dead, then unreachable", {drops, unreachable}, std::chrono::seconds(1), Level::fail, "timed out connecting"},
      {"dead, then refusing", {drops, refuses}, std::chrono::seconds(1), Level::fail, "timed out connecting"},
      {"unreachable", {unreachable}, std::chrono::seconds(10), Level::fail, "can't connect to several.example:{port}"},
      {"unreachable, then refusing",
       {unreachable, refuses},
       std::chrono::seconds(10),
       Level::fail,
       "can't connect to several.example:{port}"},
  };
  auto certified = valid_for(-day, 365 * day);
  certified.dns_names = {"several.example"};
  const auto cert = make_leaf(authority_, certified);
  for (const auto& c : cases) {
    const SeveralAddresses name(c.replies);
    if (!name.dropping()) GTEST_SKIP() << "this system answers every connection attempt";
    if (!name.out_of_reach()) GTEST_SKIP() << "this system reaches a multicast address";
    std::optional<TlsServer> server;
    if (!name.served().empty()) server.emplace(Behaviour::serve, cert, name.served().c_str(), name.port());
    harness_.context.lookups = name.lookups("several.example");
    harness_.context.step_limit = c.limit;
    const auto result = check(fmt::format("several.example:{}", name.port()));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->level, c.level) << c.name;
    EXPECT_EQ(result->detail, fmt::format(fmt::runtime(c.detail), fmt::arg("date", utc_date_text(certified.not_after)),
                                          fmt::arg("port", name.port())))
        << c.name;
  }
}

// The handshake has a limit of its own from the moment the connection stood. Three
// addresses that never answer take seven eighths of the connect limit; the server at the
// fourth starts its handshake half a limit after accepting, so the handshake ends past the
// connect's limit but well within its own.
TEST_F(TlsCheck, GivesTheHandshakeALimitOfItsOwn) {
  using enum AddressReply;
  const SeveralAddresses name({drops, drops, drops, serves});
  if (!name.dropping()) GTEST_SKIP() << "this system answers every connection attempt";
  const auto limit = std::chrono::seconds(4);
  auto certified = valid_for(-day, 365 * day);
  certified.dns_names = {"several.example"};
  TlsServer server(Behaviour::serve, make_leaf(authority_, certified), name.served().c_str(), name.port(), limit / 2);
  harness_.context.lookups = name.lookups("several.example");
  harness_.context.step_limit = limit;

  const auto result = check(fmt::format("several.example:{}", name.port()));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->level, Level::ok);
  EXPECT_EQ(result->detail, fmt::format("expires in 365 days ({})", utc_date_text(certified.not_after)));
}

TEST_F(TlsCheck, ShowsTheHandshakeErrorWhenTheServerHangsUp) {
  TlsServer server(Behaviour::hang_up);
  const auto result = check(fmt::format("localhost:{}", server.port()));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->level, Level::fail);
  EXPECT_TRUE(result->detail.starts_with("the certificate was rejected (")) << result->detail;
  EXPECT_GT(result->detail.size(), std::string("the certificate was rejected ()").size()) << result->detail;
}

TEST_F(TlsCheck, EndsWithAnErrorForAMissingHost) {
  const auto result = harness_.check("tls", {{"host", " "}});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "host is missing");
}

}  // namespace
