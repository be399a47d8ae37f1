#pragma once
// PostHog, at the account's own host: the state of one alert, or, without an alert, a
// count of the project's events in a recent window that fails when nothing arrived.
// Requests go through send, whose texts speak of PostHog's API keys and scopes.
#include <asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "net/http_client.hpp"
#include "providers/descriptor.hpp"
#include "providers/request.hpp"

namespace posthog {

extern const ProviderDescriptor descriptor;

struct Alert {
  bool enabled = true;
  std::optional<std::string> state;
};

// The rows of a query's answer, each a list of any JSON values.
struct QueryResult {
  std::vector<std::vector<json>> results;
};

// Read an alert / a query's answer; throw JsonFault.
Alert read_alert(const json& value);
QueryResult read_query_result(const json& value);

// PostHog's text for a status outside 200 to 299, the 403 one naming `scope`.
std::string status_text(long status, const std::string& scope);

// Adds the key as a bearer credential, sends, and reads a 2xx body strictly with `read`.
template <class Read>
auto send(HttpClient& client, HttpRequest request, std::string token, std::string scope, Read read)
    -> asio::awaitable<Result<decltype(read(std::declval<const json&>()))>> {
  request.headers.push_back(bearer(token));
  return send_and_read(client, std::move(request), std::string(descriptor.name), std::move(read),
                       [scope = std::move(scope)](long status) { return status_text(status, scope); });
}

// The window of the events check: the `minutes` setting when it is a whole number, else
// 360, held to 1 … 4294967295.
std::uint64_t window_minutes(const Settings& settings);
// The window as the detail shows it: "day", "3 days", "6 h", "90 min".
std::string window_text(std::uint64_t minutes);
// The query that counts the events of the window, as compact JSON.
std::string events_query_body(std::uint64_t minutes);

// Level and detail; no link.
CheckOutcome alert_summary(const Alert& alert);
CheckOutcome events_summary(const std::vector<std::vector<json>>& rows, std::uint64_t minutes);

// Reads `host`, `project_id` (account), then `alert_id` (item): the alert check with it,
// the events check without it. Every outcome links to the project's page for that check.
asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account);

// The project's (`host`, `project_id`) events row, then its first 100 alerts in PostHog's
// order.
asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input);
// The projects the key can read at `host`, in PostHog's order.
asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input);

}  // namespace posthog
