/*
 * Turns an expiry moment into a level and a detail, and runs the certificate expiry check.
 * check_tls reads the host setting, reduces it to a host and port, and asks tls_certificate_expiry
 * for a verified handshake. An expiry read from it goes to expiry_result with the certificate
 * thresholds, and a connection failure becomes a failing outcome. A refused handshake leads to a
 * second, unverified handshake, made only to read the dates. host_and_port also serves the domain
 * check, which keeps only its host, and the two descriptors register their checks as accountless
 * with their reuse times.
 */
#include "providers/expiry.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "common/dates.hpp"
#include "common/text.hpp"
#include "providers/network.hpp"
#include "providers/settings.hpp"

namespace {

// Certificate thresholds in whole days left.
constexpr std::int64_t tls_warn_days = 14;
// Both thresholds are inclusive in expiry_result: 3 or fewer days left fails, 4 to 14 warns, 15 or
// more is ok.
constexpr std::int64_t tls_fail_days = 3;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// A negative count is a moment already past and is shown as a positive number, for example -2
// gives "expired 2 days ago (date)".
std::string expiry_detail(std::int64_t days, const std::string& date) {
  if (days < 0) return fmt::format("expired {} days ago ({})", -days, date);
  if (days == 0) return fmt::format("expires today ({})", date);
  if (days == 1) return fmt::format("expires tomorrow ({})", date);
  return fmt::format("expires in {} days ({})", days, date);
}

}  // namespace

HostAndPort host_and_port(std::string_view text) {
  text = trim_ws(text);
  if (const auto scheme_end = text.rfind("://"); scheme_end != std::string_view::npos)
    text.remove_prefix(scheme_end + 3);
  text = text.substr(0, text.find('/'));
  HostAndPort result;
  if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
    if (const auto port = parse_port(text.substr(colon + 1))) {
      result.port = *port;
      text = text.substr(0, colon);
    }
  }
  result.host = lower_case(text);
  return result;
}

CheckOutcome expiry_result(const Clock& clock, std::int64_t expires_at, std::int64_t warn_days, std::int64_t fail_days,
                           std::optional<std::string> link) {
  // A clock reading before the epoch counts as 0, so the difference is never taken from a negative
  // now.
  const auto now = std::max<std::int64_t>(clock.unix_seconds(), 0);
  const auto days = whole_days(expires_at - now);
  // The fail test comes first, so an expired certificate (negative days) always fails. With
  // thresholds 14 and 3, 3 days gives fail, 10 gives warn and 20 gives ok.
  const auto level = days <= fail_days ? Level::fail : days <= warn_days ? Level::warn : Level::ok;
  return CheckOutcome{level, expiry_detail(days, utc_date_text(expires_at)), std::move(link)};
}

// The lower-cased text is matched against both the spaced and the joined spelling of each reason,
// and the first match in this order wins. The rejection texts built by the TLS connection start
// with "invalid peer certificate:" and then use these phrases. Any other text is quoted as it
// came.
std::string certificate_error_text(std::string_view rejection) {
  const auto lower = lower_case(rejection);
  if (contains(lower, "not valid for name") || contains(lower, "notvalidforname"))
    return "the certificate isn't valid for this host name";
  if (contains(lower, "unknown issuer") || contains(lower, "unknownissuer"))
    return "the certificate isn't signed by a trusted authority";
  if (contains(lower, "expired")) return "the certificate has expired";
  if (contains(lower, "not valid yet") || contains(lower, "notvalidyet")) return "the certificate isn't valid yet";
  return fmt::format("the certificate was rejected ({})", rejection);
}

asio::awaitable<Result<CheckOutcome>> check_tls(const CheckContext& context, const Settings& settings) {
  auto setting = require_setting(settings, "host");
  if (!setting) co_return setting.take_error();
  const auto [host, port] = host_and_port(*setting);
  // The link carries only the host, so a port given in the setting is left out of it.
  const auto link = "https://" + host;
  const auto failing = [&](std::string detail) { return CheckOutcome{Level::fail, std::move(detail), link}; };

  const auto verified = co_await tls_certificate_expiry(context, host, port, true);
  if (const auto* expiry = std::get_if<Expiry>(&verified))
    co_return expiry_result(context.clock, expiry->not_after, tls_warn_days, tls_fail_days, link);
  if (const auto* failed = std::get_if<Failed>(&verified)) co_return failing(failed->text);

  // Refused: read the dates without verification, so a certificate that is running out
  // says so; otherwise the refusal's reason is the news.
  const auto& rejection = std::get<Rejected>(verified).text;
  // The second handshake runs only after a refusal. Its dates replace the refusal only when they
  // already make the verdict fail. A refused certificate with time left, or a second attempt that
  // fails as well, still reports the refusal's reason.
  const auto unverified = co_await tls_certificate_expiry(context, host, port, false);
  if (const auto* expiry = std::get_if<Expiry>(&unverified)) {
    auto verdict = expiry_result(context.clock, expiry->not_after, tls_warn_days, tls_fail_days, link);
    if (verdict.level == Level::fail) co_return verdict;
  }
  co_return failing(certificate_error_text(rejection));
}

// Expiry dates change slowly: a result stands for an hour (certificates) or six hours
// (registrations) while it is fine, five minutes otherwise.
const ProviderDescriptor tls_descriptor{
    .kind = "tls", .name = "Certificate expiry", .accountless_check = &check_tls, .reuse = {3600, 300}};
const ProviderDescriptor domain_descriptor{
    .kind = "domain", .name = "Domain expiry", .accountless_check = &check_domain, .reuse = {21600, 300}};
