/*
 * Judges a Neon project by the newest operation Neon ran on it, and lists the projects a token can
 * read for item picking and account discovery. The descriptor is how check, list_items and
 * find_candidates reach the framework. check builds the project's console link first, so every
 * later failure keeps it. It then fetches one operation through get_json with read_operations and
 * maps that operation's status through status_level. list_items and find_candidates share
 * get_projects and differ only in the page size they ask for.
 */
#include "providers/neon.hpp"

#include <array>
#include <utility>

#include "providers/deploy_detail.hpp"
#include "providers/hosts.hpp"
#include "providers/request.hpp"

namespace neon {

// The API and dashboard hosts are the same here; check gets its API base from hosts.api_of and its
// link base from hosts.dashboard_of.
const ProviderDescriptor descriptor{
    .kind = "neon",
    .name = "Neon",
    .api_host = "https://console.neon.tech",
    .dashboard_host = "https://console.neon.tech",
    .check = &check,
    .listing = ListingSpec{.list = &list_items},
    .discovery = DiscoverySpec{.find = &find_candidates},
};

namespace {

Operation read_operation(const json& value) { return {field::text(value, "action"), field::text(value, "status")}; }

Project read_project(const json& value) {
  // region_id may be absent; it passes through unchanged as the last column of a listed row.
  return {field::text(value, "id"), field::text(value, "name"), field::opt_text(value, "region_id")};
}

// Neon pages by cursor; only the first page is read, whatever the reply says of more.
asio::awaitable<Result<Projects>> get_projects(const RemoteContext& context, const std::string& token,
                                               std::string limit) {
  // The limit travels as query text: "100" when listing, "1" when only proving the token works.
  QueryPairs query{{"limit", std::move(limit)}};
  co_return co_await get_json(context.http, std::string(descriptor.name),
                              context.hosts.api_of(descriptor) + "/api/v2/projects", token, std::move(query),
                              read_projects);
}

}  // namespace

Operations read_operations(const json& value) {
  Operations reply;
  // A reply without "operations" is rejected by field::required rather than read as an empty list,
  // so it never becomes "no operations yet".
  for (const auto& operation : field::array(field::required(value, "operations")))
    reply.operations.push_back(read_operation(operation));
  return reply;
}

Projects read_projects(const json& value) {
  Projects reply;
  for (const auto& project : field::array(field::required(value, "projects")))
    reply.projects.push_back(read_project(project));
  return reply;
}

Level status_level(std::string_view status) {
  // The array size must equal the entry count. For example, "cancelled" maps to warn and
  // "scheduling" to running.
  static constexpr std::array<std::pair<std::string_view, Level>, 8> table{{
      {"finished", Level::ok},
      {"skipped", Level::ok},
      {"scheduling", Level::running},
      {"running", Level::running},
      {"cancelling", Level::warn},
      {"cancelled", Level::warn},
      {"failed", Level::fail},
      {"error", Level::fail},
  }};
  return level_of(table, status);
}

CheckOutcome operations_result(const std::vector<Operation>& operations) {
  // A project that has never run anything counts as healthy, not unknown.
  if (operations.empty()) return {Level::ok, "no operations yet", std::nullopt};
  const Operation& latest = operations.front();
  // For example, action "start_compute" with status "failed" gives level fail and the detail
  // "start compute failed".
  return {status_level(latest.status), underscores_to_blanks(latest.action) + " " + latest.status, std::nullopt};
}

asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account) {
  const auto project_id = require_setting(service.settings, "project_id");
  // A missing project_id is returned as the error itself, not as an outcome, since no link exists
  // yet.
  if (!project_id) co_return project_id.take_error();
  const std::string link = context.hosts.dashboard_of(descriptor) + "/app/projects/" + *project_id;

  const auto token = co_await token_for(context.tokens, account.id);
  if (!token) co_return unknown_outcome(token.error(), link);
  // One operation is enough: the list comes newest first.
  QueryPairs query{{"limit", "1"}};
  const std::string url =
      escaped_url(context.hosts.api_of(descriptor) + "/api/v2", {"projects", *project_id, "operations"});
  const auto reply =
      co_await get_json(context.http, std::string(descriptor.name), url, *token, std::move(query), read_operations);
  if (!reply) co_return unknown_outcome(reply.error(), link);
  auto outcome = operations_result(reply->operations);
  // operations_result never sets a url, so the link is attached here.
  outcome.url = link;
  co_return outcome;
}

asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input) {
  const auto reply = co_await get_projects(context, input.token, "100");
  if (!reply) co_return reply.take_error();
  std::vector<RemoteItem> rows;
  for (const auto& project : reply->projects)
    rows.push_back({project.id, project.name, std::nullopt, project.region_id});
  co_return rows;
}

asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input) {
  const auto reply = co_await get_projects(context, input.token, "1");
  if (!reply) co_return reply.take_error();
  // The reply's projects are discarded; reaching this line only shows that the token can list
  // them.
  co_return std::vector<Candidate>{{"", std::string(descriptor.name)}};
}

}  // namespace neon
