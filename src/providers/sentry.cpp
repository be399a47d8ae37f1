#include "providers/sentry.hpp"

#include <utility>

#include "providers/hosts.hpp"
#include "providers/request.hpp"

namespace sentry {

const ProviderDescriptor descriptor{
    .kind = "sentry",
    .name = "Sentry",
    .api_host = "https://sentry.io",
    .dashboard_host = "https://sentry.io",
    .check = &check,
    .listing = ListingSpec{.required = {"org"}, .list = &list_items},
    .discovery = DiscoverySpec{.find = &find_candidates},
};

namespace {

// The issues are counted, never looked into: any JSON value counts as one.
std::size_t count_issues(const json& value) { return field::array(value).size(); }

// A project or an organization: what the listing and the discovery read of each.
struct Slugged {
  std::string slug;
  std::string name;
};

std::vector<Slugged> read_slugged(const json& value) {
  std::vector<Slugged> records;
  for (const auto& record : field::array(value))
    records.push_back({field::text(record, "slug"), field::text(record, "name")});
  return records;
}

auto get_slugged(const RemoteContext& context, std::string path, const std::string& token) {
  return get_json(context.http, std::string(descriptor.name), context.hosts.api_of(descriptor) + "/api/0" + path, token,
                  {}, read_slugged);
}

}  // namespace

CheckOutcome issues_outcome(std::size_t issues) {
  constexpr std::string_view tail = " unresolved issues in the last 24 h";
  if (issues == 0) return {Level::ok, "no unresolved issues in the last 24 h", std::nullopt};
  if (issues == 1) return {Level::warn, "1 unresolved issue in the last 24 h", std::nullopt};
  if (issues < 10) return {Level::warn, std::to_string(issues) + std::string(tail), std::nullopt};
  if (issues < issue_page) return {Level::fail, std::to_string(issues) + std::string(tail), std::nullopt};
  return {Level::fail, std::to_string(issue_page) + "+" + std::string(tail), std::nullopt};
}

asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account) {
  const auto org = require_setting(account.settings, "org");
  if (!org) co_return org.take_error();
  const auto project = require_setting(service.settings, "project_slug");
  if (!project) co_return project.take_error();
  const std::string link =
      context.hosts.dashboard_of(descriptor) + "/organizations/" + *org + "/projects/" + *project + "/";

  const auto token = co_await token_for(context.tokens, account.id);
  if (!token) co_return unknown_outcome(token.error(), link);
  QueryPairs query{{"query", "is:unresolved"}, {"statsPeriod", "24h"}, {"limit", std::to_string(issue_page)}};
  const std::string url =
      escaped_url(context.hosts.api_of(descriptor) + "/api/0", {"projects", *org, *project, "issues"}) + "/";
  const auto issues =
      co_await get_json(context.http, std::string(descriptor.name), url, *token, std::move(query), count_issues);
  if (!issues) co_return unknown_outcome(issues.error(), link);
  auto outcome = issues_outcome(*issues);
  outcome.url = link;
  co_return outcome;
}

asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input) {
  const std::string path = escaped_url("", {"organizations", input.value("org"), "projects"}) + "/";
  const auto projects = co_await get_slugged(context, path, input.token);
  if (!projects) co_return projects.take_error();
  std::vector<RemoteItem> rows;
  for (const auto& project : *projects) rows.push_back({project.slug, project.name, std::nullopt, std::nullopt});
  co_return rows;
}

asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input) {
  const auto organizations = co_await get_slugged(context, "/organizations/", input.token);
  if (!organizations) co_return organizations.take_error();
  if (organizations->empty()) co_return error("This token can't see any organization");
  std::vector<Candidate> candidates;
  for (const auto& organization : *organizations) candidates.push_back({organization.slug, organization.name});
  co_return candidates;
}

}  // namespace sentry
