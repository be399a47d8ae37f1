#include "providers/vercel.hpp"

#include <array>
#include <utility>

#include "common/text.hpp"
#include "providers/deploy_detail.hpp"
#include "providers/hosts.hpp"
#include "providers/request.hpp"

namespace vercel {

const ProviderDescriptor descriptor{
    .kind = "vercel",
    .name = "Vercel",
    .api_host = "https://api.vercel.com",
    .dashboard_host = "https://vercel.com",
    .check = &check,
    .listing = ListingSpec{.optional = "team_id", .list = &list_items},
    .discovery = DiscoverySpec{.find = &find_candidates},
};

namespace {

Meta read_meta(const json& value) {
  field::object(value);
  return Meta{field::opt_text(value, "githubCommitMessage"), field::opt_text(value, "githubCommitRef")};
}

Deployment read_deployment(const json& value) {
  field::object(value);
  Deployment deployment{field::opt_text(value, "state"), field::opt_text(value, "url"),
                        field::opt_text(value, "inspectorUrl"), std::nullopt};
  if (const auto* meta = field::optional(value, "meta")) deployment.meta = read_meta(*meta);
  return deployment;
}

std::optional<std::string> deployment_link(const Deployment& deployment) {
  if (deployment.inspectorUrl) return deployment.inspectorUrl;
  if (deployment.url) return "https://" + *deployment.url;
  return std::nullopt;
}

}  // namespace

Deployments read_deployments(const json& value) {
  Deployments reply;
  for (const auto& entry : field::array(field::required(value, "deployments")))
    reply.deployments.push_back(read_deployment(entry));
  return reply;
}

Level state_level(std::string_view state) {
  static constexpr std::array<std::pair<std::string_view, Level>, 7> table{{
      {"READY", Level::ok},
      {"QUEUED", Level::running},
      {"BUILDING", Level::running},
      {"INITIALIZING", Level::running},
      {"BLOCKED", Level::warn},
      {"CANCELED", Level::warn},
      {"ERROR", Level::fail},
  }};
  return level_of(table, state);
}

std::string deploy_detail(const Deployment& deployment, std::string_view state) {
  const Meta* meta = deployment.meta ? &*deployment.meta : nullptr;
  const std::string* ref = meta && meta->githubCommitRef ? &*meta->githubCommitRef : nullptr;
  const std::string* message = meta && meta->githubCommitMessage ? &*meta->githubCommitMessage : nullptr;
  return deploy_detail_line({lower_case(state), ref ? std::string_view(*ref) : "", first_line(message)});
}

asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account) {
  const auto project_id = require_setting(service.settings, "project_id");
  if (!project_id) co_return project_id.take_error();
  const auto team_id = setting_str(account.settings, "team_id");

  const auto token = co_await token_for(context.tokens, account.id);
  if (!token) co_return unknown_outcome(token.error());
  QueryPairs query{{"projectId", *project_id}, {"limit", "1"}, {"target", "production"}};
  if (team_id) query.emplace_back("teamId", *team_id);
  const auto reply = co_await get_json(context.http, std::string(descriptor.name),
                                       context.hosts.api_of(descriptor) + "/v7/deployments", *token, std::move(query),
                                       read_deployments);
  if (!reply) co_return unknown_outcome(reply.error());
  if (reply->deployments.empty()) co_return unknown_outcome("no production deployments yet");

  const Deployment& latest = reply->deployments.front();
  const std::string state = latest.state.value_or("");
  co_return CheckOutcome{state_level(state), deploy_detail(latest, state), deployment_link(latest)};
}

namespace {

struct Project {
  std::string id;
  std::string name;
};

struct Person {
  std::string username;
  std::optional<std::string> name;
};

struct Team {
  std::string id;
  std::string name;
};

std::vector<Project> read_projects(const json& value) {
  std::vector<Project> projects;
  for (const auto& entry : field::array(field::required(value, "projects")))
    projects.push_back(Project{field::text(entry, "id"), field::text(entry, "name")});
  return projects;
}

Person read_me(const json& value) {
  const json& user = field::required(value, "user");
  return Person{field::text(user, "username"), field::opt_text(user, "name")};
}

std::vector<Team> read_teams(const json& value) {
  std::vector<Team> teams;
  for (const auto& entry : field::array(field::required(value, "teams")))
    teams.push_back(Team{field::text(entry, "id"), field::text(entry, "name")});
  return teams;
}

}  // namespace

asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input) {
  QueryPairs query{{"limit", "100"}};
  if (auto team_id = input.optional("team_id")) query.emplace_back("teamId", std::move(*team_id));
  const auto projects =
      co_await get_json(context.http, std::string(descriptor.name), context.hosts.api_of(descriptor) + "/v9/projects",
                        input.token, std::move(query), read_projects);
  if (!projects) co_return projects.take_error();
  std::vector<RemoteItem> rows;
  for (const auto& project : *projects) rows.push_back({project.id, project.name, std::nullopt, std::nullopt});
  co_return rows;
}

asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input) {
  const std::string name(descriptor.name);
  const std::string api = context.hosts.api_of(descriptor);
  const auto me = co_await get_json(context.http, name, api + "/v2/user", input.token, {}, read_me);
  if (!me) co_return me.take_error();
  const auto teams = co_await get_json(context.http, name, api + "/v2/teams", input.token, {}, read_teams);
  if (!teams) co_return teams.take_error();
  std::vector<Candidate> candidates{{"", me->name.value_or(me->username)}};
  for (const auto& team : *teams) candidates.push_back({team.id, team.name});
  co_return candidates;
}

}  // namespace vercel
