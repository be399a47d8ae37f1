// The domain expiry check: the registration's "expiration" event from an RDAP reply.
#include <fmt/format.h>

#include "common/dates.hpp"
#include "net/http_client.hpp"
#include "providers/expiry.hpp"
#include "providers/hosts.hpp"
#include "providers/settings.hpp"

namespace {

// Domain thresholds in whole days left.
constexpr std::int64_t domain_warn_days = 30;
// Both thresholds are inclusive: 7 or fewer days left fails, 8 to 30 warns, and 31 or more is ok.
constexpr std::int64_t domain_fail_days = 7;

}  // namespace

// A null value gives no events. Any other value must be an array of objects, each with text
// eventAction and eventDate, or the field readers throw.
std::optional<std::vector<Event>> read_rdap_events(const json& value) {
  if (value.is_null()) return std::nullopt;
  std::vector<Event> events;
  for (const auto& entry : field::array(value))
    events.push_back(Event{field::text(entry, "eventAction"), field::text(entry, "eventDate")});
  return events;
}

// A missing events member and a null one both end up as no events.
Rdap read_rdap(const json& reply) {
  const auto* events = field::optional(field::object(reply), "events");
  return Rdap{events == nullptr ? std::nullopt : read_rdap_events(*events)};
}

std::optional<std::int64_t> rdap_expiration(const Rdap& rdap) {
  if (!rdap.events) return std::nullopt;
  // Only the first "expiration" event is used. If its date doesn't parse, the result is none and
  // later events are not tried.
  for (const auto& event : *rdap.events)
    if (event.eventAction == "expiration") return parse_rfc3339(event.eventDate);
  return std::nullopt;
}

asio::awaitable<Result<CheckOutcome>> check_domain(const CheckContext& context, const Settings& settings) {
  auto setting = require_setting(settings, "domain");
  if (!setting) co_return setting.take_error();
  const auto domain = host_and_port(*setting).host;

  HttpRequest request;
  request.url = context.hosts.rdap + "/domain/" + domain;
  const auto response = co_await context.http.send(std::move(request));
  // Status 0 is taken to mean that no answer arrived at all.
  if (response.status == 0) co_return unknown_outcome("the registry lookup is unreachable");
  if (response.status == 404)
    co_return unknown_outcome("no registration found: use the registered domain, like example.com");
  if (response.status < 200 || response.status > 299)
    co_return unknown_outcome(fmt::format("registry lookup answered {}", response.status));

  std::optional<std::int64_t> expires_at;
  // A missing body, an undecodable body and a reply without a readable expiration all end in the
  // same "doesn't publish" outcome.
  if (response.body) {
    if (const auto rdap = decode(*response.body, read_rdap)) expires_at = rdap_expiration(*rdap);
  }
  if (!expires_at) co_return unknown_outcome("the registry doesn't publish an expiry date");
  co_return expiry_result(context.clock, *expires_at, domain_warn_days, domain_fail_days, std::nullopt);
}
