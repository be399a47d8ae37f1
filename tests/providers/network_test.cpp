/*
 * Tests the port parser, the address summary and the tcp and dns checks, running the tcp check
 * against real loopback sockets and feeding names from tables or stub resolvers instead of the
 * machine's resolver. CheckHarness supplies a stepping clock, a per-step time limit and the
 * lookups, so each test sets its own connect times and timeouts. Cases that depend on the
 * operating system leaving a connection attempt unanswered are skipped where it answers instead.
 */
#include "providers/network.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "check_harness.hpp"
#include "closed_port.hpp"
#include "held_resolver.hpp"
#include "loopback_http.hpp"
#include "saturated_listener.hpp"
#include "several_addresses.hpp"

namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

// One optional plus sign, then decimal digits only; leading zeros are allowed and the value must
// not pass 65535, so 65536 and a twenty-digit run fail, as do spaces, a minus sign and a lone or
// doubled plus.
TEST(ParsePort, TakesDecimalDigitsUpTo65535) {
  const struct {
    const char* text;
    std::optional<std::uint16_t> port;
  } cases[] = {
      {"8080", 8080}, {"+22", 22},   {"0", 0},    {"00443", 443}, {"65535", 65535},
      {"65536", {}},  {"70000", {}}, {"-22", {}}, {"22a", {}},    {"8 080", {}},
      {"+", {}},      {"", {}},      {" 80", {}}, {"++1", {}},    {"99999999999999999999", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_port(c.text), c.port) << c.text;
}

TEST(AddressListDetail, SortsAsTextDropsRepeatsAndShowsTwo) {
  const struct {
    std::vector<std::string> addresses;
    const char* detail;
  } cases[] = {
      {{}, ""},
      {{"::1"}, "::1"},
      {{"10.0.0.2", "10.0.0.10", "10.0.0.2"}, "10.0.0.10, 10.0.0.2"},
      {{"10.0.0.3", "10.0.0.1", "10.0.0.2"}, "10.0.0.1, 10.0.0.2 and 1 more"},
      {{"5.5.5.5", "4.4.4.4", "3.3.3.3", "2.2.2.2", "1.1.1.1"}, "1.1.1.1, 2.2.2.2 and 3 more"},
  };
  for (const auto& c : cases) EXPECT_EQ(address_list_detail(c.addresses), c.detail) << c.detail;
}

struct Expected {
  Level level;
  std::string detail;
};

Result<CheckOutcome> run_tcp(CheckHarness& harness, Settings settings) { return harness.check("tcp", settings); }

TEST(TcpCheck, ReportsAnOpenPortWithTheConnectTime) {
  asio::io_context io;
  // Port 0 lets the system pick a free port, which is read back from the bound endpoint.
  tcp::acceptor listener(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  const auto port = std::to_string(listener.local_endpoint().port());
  CheckHarness harness;
  // With a step of 41 999 µs the connect time reads "41 ms", so it is truncated, not rounded.
  harness.clock.step = std::chrono::microseconds(41'999);

  // The second pair shows that whitespace around host and port is trimmed and that a plus sign may
  // precede the port.
  for (const auto& [host, port_text] : {std::pair{"127.0.0.1", port}, {"  localhost\t", " +" + port + " "}}) {
    const auto result = run_tcp(harness, {{"host", host}, {"port", port_text}});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->level, Level::ok);
    EXPECT_EQ(result->detail, "open · 41 ms");
    EXPECT_EQ(result->url, std::nullopt);
  }
}

TEST(TcpCheck, FailsWhenNothingAnswers) {
  const ClosedPort closed;
  const auto port = closed.number();
  // Each detail names the trimmed host; an unresolvable name and port 0 also end as refusing
  // connections rather than with a message of their own.
  const struct {
    std::string host, port;
    const char* detail;
  } cases[] = {
      {"127.0.0.1", std::to_string(port), "127.0.0.1:{} refuses connections"},
      {" 127.0.0.1 ", "+0" + std::to_string(port), "127.0.0.1:{} refuses connections"},
      {"127.0.0.1", "0", "127.0.0.1:0 refuses connections"},
      {"nothing.invalid", "80", "nothing.invalid:80 refuses connections"},
  };
  CheckHarness harness;
  for (const auto& c : cases) {
    const auto result = run_tcp(harness, {{"host", c.host}, {"port", c.port}});
    ASSERT_TRUE(result.ok()) << result.error();
    std::string detail = c.detail;
    // Puts the closed port in place of {}; a detail without {} is left as it is.
    if (const auto at = detail.find("{}"); at != std::string::npos) detail.replace(at, 2, std::to_string(port));
    EXPECT_EQ(result->level, Level::fail) << c.host;
    EXPECT_EQ(result->detail, detail);
  }
}

// A port that isn't a number is an unknown outcome, not an error, unlike a missing port.
TEST(TcpCheck, RefusesAPortThatIsNotANumber) {
  CheckHarness harness;
  for (const char* port : {"-22", "22a", "8 080", "+", "70000"}) {
    const auto result = run_tcp(harness, {{"host", "127.0.0.1"}, {"port", port}});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->level, Level::unknown) << port;
    EXPECT_EQ(result->detail, "the port must be a number") << port;
  }
}

TEST(TcpCheck, EndsWithAnErrorForAMissingSetting) {
  // A host that is blank after trimming counts as missing and is checked before the port; a port
  // given as a JSON number instead of text counts as missing too.
  const struct {
    Settings settings;
    const char* error;
  } cases[] = {
      {{}, "host is missing"},
      {{{"port", "80"}}, "host is missing"},
      {{{"host", "  "}, {"port", "80"}}, "host is missing"},
      {{{"host", "127.0.0.1"}}, "port is missing"},
      {{{"host", "127.0.0.1"}, {"port", 443}}, "port is missing"},
  };
  CheckHarness harness;
  for (const auto& c : cases) {
    const auto result = run_tcp(harness, c.settings);
    ASSERT_FALSE(result.ok()) << c.error;
    EXPECT_EQ(result.error(), c.error);
  }
}

TEST(TcpCheck, TimesOutWhenTheConnectionHangs) {
  SaturatedListener listener;
  // The attempt only hangs where the system leaves a full listener's connections unanswered;
  // elsewhere there is nothing to test.
  if (!listener.full()) GTEST_SKIP() << "this system answers every connection attempt";
  CheckHarness harness;
  // A short limit keeps the test quick while the attempt hangs.
  harness.context.step_limit = std::chrono::milliseconds(300);
  const auto port = listener.port();
  const auto result = run_tcp(harness, {{"host", "127.0.0.1"}, {"port", port}});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->level, Level::fail);
  EXPECT_EQ(result->detail, "127.0.0.1:" + port + " timed out");
}

struct SeveralAddressCase {
  std::string name;
  std::vector<AddressReply> replies;
  std::chrono::milliseconds limit;
  Level level;
  // {} stands for the port.
  const char* detail;
};

// Lets gtest print a case by its name rather than by its bytes.
void PrintTo(const SeveralAddressCase& c, std::ostream* out) { *out << c.name; }

class NameWithSeveralAddresses : public testing::TestWithParam<SeveralAddressCase> {};

// The check shares its limit between a name's addresses: one that never answers leaves the
// next time to answer, and one that fails gives way at once, whatever its error. "timed out"
// means the limit or an address's share of it ended an attempt nobody had answered; when
// every address failed before that, out of reach included, the port refuses connections.
// The cases that end without a silent address keep the usual limit, which they never reach.
TEST_P(NameWithSeveralAddresses, IsOpenAtALaterAddressWithinTheLimit) {
  const SeveralAddressCase& c = GetParam();
  const SeveralAddresses name(c.replies);
  if (!name.dropping()) GTEST_SKIP() << "this system answers every connection attempt";
  if (!name.out_of_reach()) GTEST_SKIP() << "this system reaches a multicast address";
  asio::io_context io;
  std::optional<tcp::acceptor> server;
  // The acceptor is opened only when one of the addresses serves, on that address and the name's
  // port.
  if (!name.served().empty()) server.emplace(loopback_acceptor(io, name.port(), name.served().c_str()));
  CheckHarness harness;
  // several.example resolves to the test's addresses, in the order of the case's replies.
  harness.context.lookups = name.lookups("several.example");
  harness.context.step_limit = c.limit;
  harness.clock.step = std::chrono::microseconds(41'999);

  const auto port = std::to_string(name.port());
  const auto result = run_tcp(harness, {{"host", "several.example"}, {"port", port}});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->level, c.level);
  // The detail is a runtime string, so fmt::runtime is needed to put the port in place of {}.
  EXPECT_EQ(result->detail, fmt::format(fmt::runtime(c.detail), port));
}

using enum AddressReply;
// With a dropping address before a refusing or unreachable one the timeout wins; only when every
// address fails first, even an unreachable one, does the port read as refusing.
INSTANTIATE_TEST_SUITE_P(
    Replies, NameWithSeveralAddresses,
    testing::Values(
        SeveralAddressCase{"dead_then_open", {drops, serves}, 10s, Level::ok, "open · 41 ms"},
        SeveralAddressCase{"two_dead_then_open", {drops, drops, serves}, 10s, Level::ok, "open · 41 ms"},
        SeveralAddressCase{"refusing_then_open", {refuses, serves}, 10s, Level::ok, "open · 41 ms"},
        SeveralAddressCase{"dead_then_refusing", {drops, refuses}, 1s, Level::fail, "several.example:{} timed out"},
        SeveralAddressCase{"all_dead", {drops, drops}, 1s, Level::fail, "several.example:{} timed out"},
        SeveralAddressCase{"unreachable", {unreachable}, 10s, Level::fail, "several.example:{} refuses connections"},
        SeveralAddressCase{
            "dead_then_unreachable", {drops, unreachable}, 1s, Level::fail, "several.example:{} timed out"},
        SeveralAddressCase{"unreachable_then_refusing",
                           {unreachable, refuses},
                           10s,
                           Level::fail,
                           "several.example:{} refuses connections"}),
    [](const auto& info) { return info.param.name; });

// The names' answers come from the table, never from the machine's resolver.
TEST(DnsCheck, ListsTheAddressesOrSaysWhyNot) {
  const auto address = [](const char* text) { return asio::ip::make_address(text); };
  const std::map<std::string, Addresses> answers{
      {"repeats.example", {address("10.0.0.2"), address("10.0.0.10"), address("10.0.0.2")}},
      {"five.example",
       {address("10.0.0.5"), address("10.0.0.4"), address("10.0.0.3"), address("10.0.0.2"), address("10.0.0.1")}},
      {"six.example", {address("2001:db8:0:0:0:0:0:6")}},
      {"empty.example", {}},
  };
  const struct {
    const char* host;
    Level level;
    const char* detail;
  } cases[] = {
      {" 127.0.0.1 ", Level::ok, "127.0.0.1"},
      {"::1", Level::ok, "::1"},
      {"repeats.example", Level::ok, "10.0.0.10, 10.0.0.2"},
      {"\tfive.example ", Level::ok, "10.0.0.1, 10.0.0.2 and 3 more"},
      {"six.example", Level::ok, "2001:db8::6"},
      {"empty.example", Level::fail, "no address"},
      {"nothing.invalid", Level::fail, "nothing.invalid doesn't resolve"},
      {"  nothing.invalid  ", Level::fail, "nothing.invalid doesn't resolve"},
  };
  CheckHarness harness;
  harness.context.lookups = HostLookups([&answers](const std::string& host) -> std::optional<Addresses> {
    const auto found = answers.find(host);
    if (found == answers.end()) return std::nullopt;
    return found->second;
  });
  for (const auto& c : cases) {
    const auto result = harness.check("dns", {{"host", c.host}});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->level, c.level) << c.host;
    EXPECT_EQ(result->detail, c.detail);
    EXPECT_EQ(result->url, std::nullopt);
  }
}

// A resolver that never answers: both checks give up when their limit passes.
TEST(NetworkChecks, GiveUpOnAResolverThatDoesNotAnswer) {
  HeldResolver resolver;
  CheckHarness harness;
  harness.context.lookups = HostLookups(resolver.function());
  // A 100 ms limit, which the held resolver makes both checks reach.
  harness.context.step_limit = std::chrono::milliseconds(100);

  const auto dns = harness.check("dns", {{"host", "stuck.example"}});
  ASSERT_TRUE(dns.ok()) << dns.error();
  EXPECT_EQ(dns->level, Level::fail);
  EXPECT_EQ(dns->detail, "the lookup timed out");

  // The tcp check reports a stuck lookup as the host and port timing out, not with the dns check's
  // lookup message.
  const auto tcp = run_tcp(harness, {{"host", "stuck.example"}, {"port", "80"}});
  ASSERT_TRUE(tcp.ok()) << tcp.error();
  EXPECT_EQ(tcp->level, Level::fail);
  EXPECT_EQ(tcp->detail, "stuck.example:80 timed out");
}

TEST(DnsCheck, RunsForItsKindWithOrWithoutAnAccount) {
  CheckHarness harness;
  Service service{"lookup", "project-1", "dns", "acct", {{"host", "127.0.0.1"}}};
  const Account account{"acct", "Someone", "github", {}};
  // A null account and an account of another kind both let the dns check run.
  for (const Account* given : {static_cast<const Account*>(nullptr), &account}) {
    const auto result = harness.run(check_service(harness.context, service, given));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->detail, "127.0.0.1");
  }
}

TEST(DnsCheck, EndsWithAnErrorForAMissingHost) {
  CheckHarness harness;
  // Absent, empty and non-text hosts are all reported as missing.
  for (const Settings& settings : {Settings{}, Settings{{"host", ""}}, Settings{{"host", 1}}}) {
    const auto result = harness.check("dns", settings);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "host is missing");
  }
}

}  // namespace
