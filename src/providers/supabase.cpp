#include "providers/supabase.hpp"

#include <array>
#include <utility>

#include "common/text.hpp"
#include "providers/deploy_detail.hpp"
#include "providers/hosts.hpp"
#include "providers/request.hpp"

namespace supabase {

const ProviderDescriptor descriptor{
    .kind = "supabase",
    .name = "Supabase",
    .api_host = "https://api.supabase.com",
    .dashboard_host = "https://supabase.com",
    .check = &check,
    .listing = ListingSpec{.list = &list_items},
    .discovery = DiscoverySpec{.find = &find_candidates},
};

namespace {

// A text member that may be left out (the empty text) but is never null.
std::string text_or_empty(const json& value, std::string_view key) {
  const auto it = value.find(key);
  return it == value.end() ? std::string() : field::as_text(*it, key);
}

Project read_project_values(const json& values) {
  if (values.size() != 4) throw JsonFault("a project needs four values");
  const json& status = values[3];
  return Project{field::as_text(values[0], "id"), field::as_text(values[1], "ref"), field::as_text(values[2], "name"),
                 status.is_null() ? std::nullopt : std::optional(field::as_text(status, "status"))};
}

std::vector<Project> read_projects(const json& value) {
  std::vector<Project> projects;
  for (const auto& project : field::array(value)) projects.push_back(read_project(project));
  return projects;
}

RemoteItem project_row(const Project& project) {
  std::optional<std::string> status_line;
  if (project.status) status_line = underscores_to_blanks(lower_case(*project.status));
  return {project.ref.empty() ? project.id : project.ref, project.name, std::nullopt, std::move(status_line)};
}

}  // namespace

Project read_project(const json& value) {
  if (value.is_array()) return read_project_values(value);
  field::object(value);
  return Project{text_or_empty(value, "id"), text_or_empty(value, "ref"), field::text(value, "name"),
                 field::opt_text(value, "status")};
}

Level status_level(std::string_view status) {
  static constexpr std::array<std::pair<std::string_view, Level>, 15> table{{
      {"ACTIVE_HEALTHY", Level::ok},
      {"COMING_UP", Level::running},
      {"RESTORING", Level::running},
      {"UPGRADING", Level::running},
      {"RESIZING", Level::running},
      {"RESTARTING", Level::running},
      {"PAUSING", Level::running},
      {"GOING_DOWN", Level::running},
      {"PAUSED", Level::warn},
      {"INACTIVE", Level::warn},
      {"ACTIVE_UNHEALTHY", Level::fail},
      {"INIT_FAILED", Level::fail},
      {"PAUSE_FAILED", Level::fail},
      {"RESTORE_FAILED", Level::fail},
      {"REMOVED", Level::fail},
  }};
  return level_of(table, status);
}

asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account) {
  const auto project_ref = require_setting(service.settings, "project_ref");
  if (!project_ref) co_return project_ref.take_error();
  const std::string link = context.hosts.dashboard_of(descriptor) + "/dashboard/project/" + *project_ref;

  const auto token = co_await token_for(context.tokens, account.id);
  if (!token) co_return unknown_outcome(token.error(), link);
  const std::string url = escaped_url(context.hosts.api_of(descriptor) + "/v1", {"projects", *project_ref});
  const auto project = co_await get_json(context.http, std::string(descriptor.name), url, *token, {}, read_project);
  if (!project) co_return unknown_outcome(project.error(), link);
  const std::string status = project->status.value_or("");
  co_return CheckOutcome{status_level(status), underscores_to_blanks(status), link};
}

asio::awaitable<Result<std::vector<Project>>> list_projects(const RemoteContext& context, const std::string& token) {
  return get_json(context.http, std::string(descriptor.name), context.hosts.api_of(descriptor) + "/v1/projects", token,
                  {}, read_projects);
}

asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input) {
  const auto projects = co_await list_projects(context, input.token);
  if (!projects) co_return projects.take_error();
  std::vector<RemoteItem> rows;
  for (const auto& project : *projects) rows.push_back(project_row(project));
  co_return rows;
}

asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input) {
  const auto projects = co_await list_projects(context, input.token);
  if (!projects) co_return projects.take_error();
  co_return std::vector<Candidate>{{"", std::string(descriptor.name)}};
}

}  // namespace supabase
