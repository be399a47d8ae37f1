/*
 * Checks a PostHog project at the account's own host. With an alert_id it reports that alert's
 * state; without one it runs a HogQL count of recent events. check derives the project API base
 * and a console link from host and project_id through self_hosted_base. It then calls
 * alert_outcome or events_outcome, each of which sends through send with the scope its 403 text
 * names, and condenses the reply with alert_summary or events_summary. list_items offers a fixed
 * "events" row ahead of the project's alerts, and find_candidates lists the projects at the host.
 */
#include "providers/posthog.hpp"

#include <algorithm>
#include <iterator>

#include "common/text.hpp"
#include "providers/request.hpp"
#include "providers/settings.hpp"

namespace posthog {

// There is no dashboard_host; links are built from the host setting. Listing needs both host and
// project_id, while discovery needs only host.
const ProviderDescriptor descriptor{
    .kind = "posthog",
    .name = "PostHog",
    .api_host = "https://us.posthog.com",
    .check = &check,
    .listing = ListingSpec{.required = {"host", "project_id"}, .list = &list_items},
    .discovery = DiscoverySpec{.required = {"host"}, .find = &find_candidates},
};

namespace {

// With no setting the window is 360 minutes, which window_text shows as "6 h".
constexpr std::uint64_t default_minutes = 360;
constexpr std::uint64_t longest_minutes = 4294967295;

CheckOutcome outcome(Level level, std::string detail) { return {level, std::move(detail), std::nullopt}; }

// Only the url is set; every other request field keeps its default.
HttpRequest get(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  return request;
}

asio::awaitable<Result<CheckOutcome>> alert_outcome(HttpClient& http, const std::string& project,
                                                    const std::string& alert_id, std::string token) {
  // The alert id is path-escaped, and the trailing slash is part of the path.
  const auto alert = co_await send(http, get(project + "/alerts/" + path_escaped(alert_id) + "/"), std::move(token),
                                   "alert:read", read_alert);
  if (!alert) co_return alert.take_error();
  co_return alert_summary(*alert);
}

asio::awaitable<Result<CheckOutcome>> events_outcome(HttpClient& http, const std::string& project,
                                                     std::uint64_t minutes, std::string token) {
  HttpRequest request;
  request.method = "POST";
  request.url = project + "/query/";
  // The body built below is JSON, so its type is declared explicitly.
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = events_query_body(minutes);
  const auto result = co_await send(http, std::move(request), std::move(token), "query:read", read_query_result);
  if (!result) co_return result.take_error();
  // minutes is passed on so the detail names the same window the query used.
  co_return events_summary(result->results, minutes);
}

// A page's `results`, each entry read with `read`.
template <class Read>
auto read_page(const json& value, Read read) {
  // decltype does not evaluate read(value); it only fixes the element type, so the page itself is
  // never read as an entry.
  std::vector<decltype(read(value))> entries;
  for (const auto& entry : field::array(field::required(value, "results"))) entries.push_back(read(entry));
  return entries;
}

// PostHog documents alert ids as UUID texts; a whole number is written in decimal.
RemoteItem alert_row(const json& entry) {
  // An id may be a string or a whole number; anything else fails in field::as_u64.
  const auto& id = field::required(field::object(entry), "id");
  return {id.is_string() ? id.get<std::string>() : std::to_string(field::as_u64(id, "id")), field::text(entry, "name"),
          std::nullopt, "Alert"};
}

Candidate project_candidate(const json& entry) {
  // Project ids are numbers in the reply and become decimal text as the candidate key.
  return {std::to_string(field::u64(entry, "id")), field::text(entry, "name")};
}

}  // namespace

Alert read_alert(const json& value) {
  field::object(value);
  // A missing "enabled" counts as enabled, and a missing "state" stays empty.
  return Alert{field::boolean_or(value, "enabled", true), field::opt_text(value, "state")};
}

QueryResult read_query_result(const json& value) {
  QueryResult result;
  for (const auto& row : field::array(field::required(value, "results"))) {
    // Every row must itself be an array; its cells are copied as they are.
    const auto& values = field::array(row);
    result.results.emplace_back(values.begin(), values.end());
  }
  return result;
}

std::string status_text(long status, const std::string& scope) {
  switch (status) {
    case 401: return "PostHog rejected the API key";
    // For example, the scope "alert:read" gives "the API key needs the alert:read scope".
    case 403: return "the API key needs the " + scope + " scope";
    case 404: return "PostHog doesn't know that project";
    default: return api_status_text(descriptor.name, status);
  }
}

std::uint64_t window_minutes(const Settings& settings) {
  // The clamp keeps 0 from reaching the query, where it would become "0 days" in window_text; for
  // example, a setting of 0 becomes 1.
  return std::clamp<std::uint64_t>(setting_u64(settings, "minutes").value_or(default_minutes), 1, longest_minutes);
}

std::string window_text(std::uint64_t minutes) {
  // For example, 1440 gives "day" and 2880 gives "2 days"; 120 gives "2 h" and 45 gives "45 min".
  if (minutes % 1440 == 0) return minutes == 1440 ? "day" : std::to_string(minutes / 1440) + " days";
  if (minutes % 60 == 0) return std::to_string(minutes / 60) + " h";
  return std::to_string(minutes) + " min";
}

std::string events_query_body(std::uint64_t minutes) {
  // ordered_json keeps "name" before "query". minutes enters the HogQL text as decimal digits
  // only.
  const ordered_json body = {
      {"name", "quorvel: events arriving"},
      {"query",
       {{"kind", "HogQLQuery"},
        {"query",
         "select count() from events where timestamp > now() - interval " + std::to_string(minutes) + " minute"}}},
  };
  return to_compact_json(body);
}

CheckOutcome alert_summary(const Alert& alert) {
  if (!alert.enabled) return outcome(Level::unknown, "disabled");
  // State is lowercased so that "Firing" matches, and a missing state reads as empty.
  const std::string state = lower_case(alert.state.value_or(""));
  if (state.empty()) return outcome(Level::unknown, "no state yet");
  if (state == "firing") return outcome(Level::fail, "firing");
  if (state == "not firing") return outcome(Level::ok, "not firing");
  if (state == "errored") return outcome(Level::warn, "the alert itself errored");
  // Any other state is shown lowercased at level unknown.
  return outcome(Level::unknown, state);
}

CheckOutcome events_summary(const std::vector<std::vector<json>>& rows, std::uint64_t minutes) {
  // Only an unsigned number in the first cell of the first row counts; an empty answer or any
  // other type is unknown.
  if (rows.empty() || rows.front().empty() || !rows.front().front().is_number_unsigned()) {
    return outcome(Level::unknown, unexpected_text(descriptor.name));
  }
  const auto count = rows.front().front().get<std::uint64_t>();
  // No events in the window is a failure, not merely unknown.
  if (count == 0) return outcome(Level::fail, "no events in the last " + window_text(minutes));
  return outcome(Level::ok, std::to_string(count) + " events in the last " + window_text(minutes));
}

asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account) {
  // host and project_id come from the account's settings, while alert_id comes from the service's.
  const auto host = require_setting(account.settings, "host");
  if (!host) co_return host.take_error();
  const auto project_id = require_setting(account.settings, "project_id");
  if (!project_id) co_return project_id.take_error();
  const auto alert_id = setting_str(service.settings, "alert_id");

  const auto base_or_error = self_hosted_base(*host);
  // A host that self_hosted_base rejects is returned as an error, before any link exists.
  if (!base_or_error) co_return base_or_error.take_error();
  const std::string& base = *base_or_error;
  // The project id is escaped in the API path but appended as it stands in the link.
  const std::string project = base + "/api/projects/" + path_escaped(*project_id);
  const std::string link = base + "/project/" + *project_id + (alert_id ? "/alerts" : "/activity/explore");

  auto token = co_await token_for(context.tokens, account.id);
  if (!token) co_return unknown_outcome(token.error(), link);
  // Two statements rather than one conditional: g++ 12 miscompiles co_await inside ?:.
  Result<CheckOutcome> result = error("");
  if (alert_id) {
    result = co_await alert_outcome(context.http, project, *alert_id, std::move(token).value());
  } else {
    result = co_await events_outcome(context.http, project, window_minutes(service.settings), std::move(token).value());
  }
  if (!result) co_return unknown_outcome(result.error(), link);
  // Success gets the link here; failures carry it through unknown_outcome above.
  result->url = link;
  co_return std::move(result).value();
}

asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input) {
  const auto base = self_hosted_base(input.value("host"));
  if (!base) co_return base.take_error();
  const std::string url = *base + "/api/projects/" + path_escaped(input.value("project_id")) + "/alerts/?limit=100";
  auto alerts = co_await send(context.http, get(url), input.token, "alert:read",
                              [](const json& value) { return read_page(value, alert_row); });
  if (!alerts) co_return alerts.take_error();
  // The "events" row always comes first, even when the project has no alerts.
  std::vector<RemoteItem> rows{{"events", "Events arriving", std::nullopt, "Checks that events keep coming in"}};
  std::move(alerts->begin(), alerts->end(), std::back_inserter(rows));
  co_return rows;
}

asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input) {
  const auto base = self_hosted_base(input.value("host"));
  if (!base) co_return base.take_error();
  // Projects are requested without any limit, so the list holds whatever PostHog returns on that
  // one page.
  co_return co_await send(context.http, get(*base + "/api/projects/"), input.token, "project:read",
                          [](const json& value) { return read_page(value, project_candidate); });
}

}  // namespace posthog
