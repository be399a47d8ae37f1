/*
 * Checks the newest pipeline of a GitLab project, lists the projects a token's user belongs to,
 * and names that user, against gitlab.com or a self-hosted instance given by the account's or
 * form's host value. Each entry point first turns that host into an API base through api_base, so
 * a host that self_hosted_base refuses stops the call before any request. The JSON readers shape
 * replies into Pipeline, Project and User records. check then maps the newest pipeline's status to
 * a level and builds its detail text.
 */
#include "providers/gitlab.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "common/text.hpp"
#include "providers/deploy_detail.hpp"
#include "providers/request.hpp"
#include "providers/settings.hpp"

namespace gitlab {

// The api_host entry only gives the host table a GitLab key; the functions below build every URL
// from the account's or form's host through api_base instead. Listing and discovery both require a
// host value.
const ProviderDescriptor descriptor{
    .kind = "gitlab",
    .name = "GitLab",
    .api_host = "https://gitlab.com",
    .check = &check,
    .listing = ListingSpec{.required = {"host"}, .list = &list_items},
    .discovery = DiscoverySpec{.required = {"host"}, .find = &find_candidates},
};

namespace {

// An owned copy of the display name, which each get_json call takes for its texts.
std::string name() { return std::string(descriptor.name); }

// field::u64 and field::text demand id and status, while ref and web_url may be missing; a reply
// missing a demanded field fails the whole read.
Pipeline read_pipeline(const json& value) {
  const json& object = field::object(value);
  return {field::u64(object, "id"), field::text(object, "status"), field::opt_text(object, "ref"),
          field::opt_text(object, "web_url")};
}

std::vector<Project> read_projects(const json& value) {
  std::vector<Project> projects;
  for (const json& item : field::array(value)) {
    const json& object = field::object(item);
    projects.push_back({field::u64(object, "id"), field::text(object, "path_with_namespace")});
  }
  return projects;
}

User read_user(const json& value) {
  const json& object = field::object(value);
  return {field::text(object, "username"), field::opt_text(object, "name")};
}

// Any status not named here, including an empty one, gives unknown. "manual" counts as a warning
// rather than as running.
Level status_level(std::string_view status) {
  if (status == "success") return Level::ok;
  if (status == "failed") return Level::fail;
  if (status == "canceled" || status == "canceling" || status == "manual") return Level::warn;
  static constexpr std::array<std::string_view, 6> running{
      "created", "waiting_for_resource", "preparing", "pending", "running", "scheduled"};
  if (std::find(running.begin(), running.end(), status) != running.end()) return Level::running;
  return Level::unknown;
}

// Example: id 42, status "waiting_for_resource", ref "main" gives "#42 " plus
// underscores_to_blanks of the status, then middle_dot_separator and "main". Without a ref the
// text ends after the status.
std::string pipeline_detail(const Pipeline& pipeline) {
  std::string detail = "#" + std::to_string(pipeline.id) + " " + underscores_to_blanks(pipeline.status);
  if (pipeline.ref) {
    detail += middle_dot_separator;
    detail += *pipeline.ref;
  }
  return detail;
}

}  // namespace

std::vector<Pipeline> read_pipelines(const json& value) {
  std::vector<Pipeline> pipelines;
  for (const json& pipeline : field::array(value)) pipelines.push_back(read_pipeline(pipeline));
  return pipelines;
}

// An error from self_hosted_base is passed back unchanged; only an accepted base gets "/api/v4"
// appended.
Result<std::string> api_base(std::string_view host) {
  auto base = self_hosted_base(host);
  if (!base) return base;
  return *base + "/api/v4";
}

asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account) {
  // A missing host or project_id is returned as an error rather than an outcome. Failures from the
  // token onward become unknown outcomes instead.
  auto host = require_setting(account.settings, "host");
  if (!host) co_return host.take_error();
  auto project = require_setting(service.settings, "project_id");
  if (!project) co_return project.take_error();
  const auto branch = setting_str(service.settings, "branch");

  const auto token = co_await token_for(context.tokens, account.id);
  if (!token) co_return unknown_outcome(token.error());
  const auto base = api_base(*host);
  if (!base) co_return unknown_outcome(base.error());

  // One pipeline, highest id first, so the single element read back is the newest. With a branch
  // set, the ref filter limits it to that branch.
  QueryPairs query{{"per_page", "1"}, {"order_by", "id"}, {"sort", "desc"}};
  if (branch) query.emplace_back("ref", *branch);
  // project_id goes in as its own path segment of the URL, after "projects".
  const std::string url = escaped_url(*base, {"projects", *project, "pipelines"});
  const auto pipelines = co_await get_json(context.http, name(), url, *token, std::move(query), read_pipelines);
  if (!pipelines) co_return unknown_outcome(pipelines.error());
  // An empty array means the project, or the branch filter, has no pipeline at all.
  if (pipelines->empty()) co_return unknown_outcome("no pipelines yet");
  const Pipeline& newest = pipelines->front();
  // The link is the pipeline's web_url, so the outcome has none when the reply left it out.
  co_return CheckOutcome{status_level(newest.status), pipeline_detail(newest), newest.web_url};
}

asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input) {
  const auto base = api_base(input.value("host"));
  if (!base) co_return base.take_error();
  const std::string url = *base + "/projects";
  constexpr std::size_t page_size = 100;
  // fetch_pages calls this with each page number. The by-reference capture of context, input, url
  // and page_size holds because the awaited fetch_pages finishes before list_items returns.
  co_return co_await fetch_pages(page_size, [&](int page) -> asio::awaitable<RemoteItems> {
    QueryPairs query{{"membership", "true"},
                     {"simple", "true"},
                     {"order_by", "last_activity_at"},
                     {"per_page", std::to_string(page_size)},
                     {"page", std::to_string(page)}};
    const auto projects = co_await get_json(context.http, name(), url, input.token, query, read_projects);
    if (!projects) co_return projects.take_error();
    std::vector<RemoteItem> rows;
    for (const auto& project : *projects)
      rows.push_back({std::to_string(project.id), project.path_with_namespace, std::nullopt, std::nullopt});
    co_return rows;
  });
}

asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input) {
  const auto base = api_base(input.value("host"));
  if (!base) co_return base.take_error();
  const auto user = co_await get_json(context.http, name(), *base + "/user", input.token, {}, read_user);
  if (!user) co_return user.take_error();
  // The display name falls back to the username when the user record has no name.
  co_return std::vector<Candidate>{{user->username, user->name.value_or(user->username)}};
}

}  // namespace gitlab
