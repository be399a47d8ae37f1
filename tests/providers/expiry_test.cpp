/*
 * Table-driven unit tests for the expiry provider's helpers, with no network involved.
 * host_and_port reduces a setting to a host and a port. expiry_result turns an expiry moment into
 * a level and a detail, using a clock and two day thresholds. certificate_error_text maps a
 * handshake rejection to a sentence, and rdap_expiration reads the expiry moment from a decoded
 * RDAP reply.
 */
#include "providers/expiry.hpp"

#include <gtest/gtest.h>

#include "check_harness.hpp"
#include "common/text.hpp"

namespace {

TEST(HostAndPort, ReducesASettingToHostAndPort) {
  // The setting is trimmed and lower-cased, non-ASCII letters included. Everything up to the last
  // "://" and from the next "/" is dropped. A port is split off at the last colon only when what
  // follows is digits, with an optional plus, from 0 to 65535. Otherwise the whole text stays the
  // host and the port is 443, so "example.com:70000" keeps its colon.
  const struct {
    const char* setting;
    const char* host;
    std::uint16_t port;
  } cases[] = {
      {"example.com", "example.com", 443},
      {"  HTTPS://WWW.Example.COM:8443/path/x  ", "www.example.com", 8443},
      {"example.com:+443", "example.com", 443},
      {"example.com:0", "example.com", 0},
      {"example.com:", "example.com:", 443},
      {"example.com:+", "example.com:+", 443},
      {"example.com:abc", "example.com:abc", 443},
      {"example.com:70000", "example.com:70000", 443},
      {"example.com:-1", "example.com:-1", 443},
      {"a://b://Host.Example:99/x", "host.example", 99},
      {"10.0.0.1:8443", "10.0.0.1", 8443},
      {"2001:db8::1", "2001:db8:", 1},
      {"2001:db8::beef", "2001:db8::beef", 443},
      {"[2001:db8::1]:8443", "[2001:db8::1]", 8443},
      {"/path", "", 443},
      {"", "", 443},
      {"B\xc3\x9c"
       "CHER.example",
       "b\xc3\xbc"
       "cher.example",
       443},
  };
  for (const auto& c : cases) {
    const auto result = host_and_port(c.setting);
    EXPECT_EQ(result.host, c.host) << c.setting;
    EXPECT_EQ(result.port, c.port) << c.setting;
  }
}

TEST(ExpiryResult, CountsWholeDaysFromNow) {
  constexpr std::int64_t now = 1'772'856'000;  // 2026-03-07T04:00:00Z
  constexpr std::int64_t day = 86'400;
  // Day counts come from the seconds left, not from calendar dates. Ahead they round down: 36
  // hours is 1.5 days, counted as 1 and shown as tomorrow, and a second short of a day is today.
  // Behind they round up, so one second late is 1 day ago. The date shown is the UTC date of the
  // expiry itself. A count at or below fail fails, at or below warn warns, and anything expired
  // fails.
  const struct {
    std::int64_t from_now, warn, fail;
    Level level;
    const char* detail;
  } cases[] = {
      {3 * day, 14, 3, Level::fail, "expires in 3 days (2026-03-10)"},
      {4 * day, 14, 3, Level::warn, "expires in 4 days (2026-03-11)"},
      {14 * day, 14, 3, Level::warn, "expires in 14 days (2026-03-21)"},
      {15 * day, 14, 3, Level::ok, "expires in 15 days (2026-03-22)"},
      {7 * day, 30, 7, Level::fail, "expires in 7 days (2026-03-14)"},
      {8 * day, 30, 7, Level::warn, "expires in 8 days (2026-03-15)"},
      {30 * day, 30, 7, Level::warn, "expires in 30 days (2026-04-06)"},
      {31 * day, 30, 7, Level::ok, "expires in 31 days (2026-04-07)"},
      {36 * 3600, 30, 7, Level::fail, "expires tomorrow (2026-03-08)"},
      {day, 14, 3, Level::fail, "expires tomorrow (2026-03-08)"},
      {day - 1, 14, 3, Level::fail, "expires today (2026-03-08)"},
      {20 * 3600, 14, 3, Level::fail, "expires today (2026-03-08)"},
      {0, 14, 3, Level::fail, "expires today (2026-03-07)"},
      {-1, 14, 3, Level::fail, "expired 1 days ago (2026-03-07)"},
      {-day, 14, 3, Level::fail, "expired 1 days ago (2026-03-06)"},
      {-day - 1, 14, 3, Level::fail, "expired 2 days ago (2026-03-06)"},
      {19 * 3600 + 1800, 14, 3, Level::fail, "expires today (2026-03-07)"},
  };
  FakeClock clock;
  clock.now = now;
  for (const auto& c : cases) {
    const auto outcome = expiry_result(clock, now + c.from_now, c.warn, c.fail, std::nullopt);
    EXPECT_EQ(outcome.level, c.level) << c.from_now;
    EXPECT_EQ(outcome.detail, c.detail) << c.from_now;
  }
}

TEST(ExpiryResult, PassesTheLinkThroughAndTakesAClockBefore1970AsZero) {
  FakeClock clock;
  // With the clock five days before 1970, an expiry three days after 1970 still reads three days,
  // so the clock counts as zero.
  clock.now = -5 * 86'400;
  const auto outcome = expiry_result(clock, 3 * 86'400, 14, 3, "https://example.com");
  EXPECT_EQ(outcome.detail, "expires in 3 days (1970-01-04)");
  EXPECT_EQ(outcome.url, "https://example.com");
  EXPECT_EQ(expiry_result(clock, 0, 14, 3, std::nullopt).url, std::nullopt);
}

// Reasons are found by substring, in either the spaced or the CamelCase wording. Issuer is checked
// before expiry, so a text naming both reads as untrusted. Any other text is quoted in
// parentheses, the empty text included.
TEST(CertificateErrorText, NamesTheReasonInPlainWords) {
  const struct {
    const char* rejection;
    const char* detail;
  } cases[] = {
      {"invalid peer certificate: not valid for name", "the certificate isn't valid for this host name"},
      {"invalid peer certificate: NotValidForName", "the certificate isn't valid for this host name"},
      {"invalid peer certificate: UnknownIssuer", "the certificate isn't signed by a trusted authority"},
      {"invalid peer certificate: unknown issuer", "the certificate isn't signed by a trusted authority"},
      {"invalid peer certificate: Expired", "the certificate has expired"},
      {"invalid peer certificate: NotValidYet", "the certificate isn't valid yet"},
      {"invalid peer certificate: not valid yet", "the certificate isn't valid yet"},
      {"unknown issuer, and expired", "the certificate isn't signed by a trusted authority"},
      {"Stream Truncated", "the certificate was rejected (Stream Truncated)"},
      {"", "the certificate was rejected ()"},
  };
  for (const auto& c : cases) EXPECT_EQ(certificate_error_text(c.rejection), c.detail) << c.rejection;
}

// A body that doesn't decode yields no moment, just like a reply that has no expiration.
std::optional<std::int64_t> expiration_of(const std::string& body) {
  const auto rdap = decode(body, read_rdap);
  if (!rdap) return std::nullopt;
  return rdap_expiration(*rdap);
}

// Only the first event whose action is exactly "expiration" counts. If its date isn't a full
// timestamp, the result is empty rather than the next such event's date. Offsets convert to the
// same UTC moment. Missing, null or non-list events, an event without a date, a repeated key, a
// non-object top level or trailing text all yield nothing.
TEST(RdapExpiration, TakesTheFirstExpirationEvent) {
  constexpr std::int64_t moment = 1'772'856'000;  // 2026-03-07T04:00:00Z
  const struct {
    const char* name;
    std::string body;
    std::optional<std::int64_t> expiration;
  } cases[] = {
      {"utc", R"({"events":[{"eventAction":"registration","eventDate":"2001-01-01T00:00:00Z"},
                   {"eventAction":"expiration","eventDate":"2026-03-07T04:00:00Z","eventActor":"x"}]})",
       moment},
      {"offset", R"({"events":[{"eventAction":"expiration","eventDate":"2026-03-07T06:00:00+02:00"}]})", moment},
      {"first of two", R"({"events":[{"eventAction":"expiration","eventDate":"2026-03-07T04:00:00Z"},
                            {"eventAction":"expiration","eventDate":"2030-01-01T00:00:00Z"}]})",
       moment},
      {"first unreadable", R"({"events":[{"eventAction":"expiration","eventDate":"2026-03-07"},
                                {"eventAction":"expiration","eventDate":"2030-01-01T00:00:00Z"}]})",
       std::nullopt},
      {"capital E", R"({"events":[{"eventAction":"Expiration","eventDate":"2026-03-07T04:00:00Z"}]})", std::nullopt},
      {"empty", R"({"events":[]})", std::nullopt},
      {"absent", R"({"ldhName":"example.com"})", std::nullopt},
      {"null", R"({"events":null})", std::nullopt},
      {"event without date", R"({"events":[{"eventAction":"registration"},
                                  {"eventAction":"expiration","eventDate":"2026-03-07T04:00:00Z"}]})",
       std::nullopt},
      {"date not a text", R"({"events":[{"eventAction":"expiration","eventDate":1772856000}]})", std::nullopt},
      {"action twice", R"({"events":[{"eventAction":"expiration","eventAction":"expiration",
                            "eventDate":"2026-03-07T04:00:00Z"}]})",
       std::nullopt},
      {"events an object", R"({"events":{}})", std::nullopt},
      {"not an object", R"([])", std::nullopt},
      {"trailing text", R"({"events":[]} x)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(expiration_of(c.body), c.expiration) << c.name;
}

}  // namespace
