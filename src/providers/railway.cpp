#include "providers/railway.hpp"

#include <utility>

#include "common/text.hpp"
#include "providers/deploy_detail.hpp"
#include "providers/hosts.hpp"

namespace railway {

const ProviderDescriptor descriptor{
    .kind = "railway",
    .name = "Railway",
    .api_host = "https://backboard.railway.com",
    .dashboard_host = "https://railway.com",
    .check = &check,
    .listing = ListingSpec{.required = {"project_id"}, .list = &list_items},
    .discovery = DiscoverySpec{.find = &find_candidates},
};

HttpRequest query_request(const ProviderHosts& hosts, const std::string& token, std::string body) {
  // Railway's project tokens go in a header of their own; nothing else authorises.
  return gql_post(hosts.api_of(descriptor) + "/graphql/v2", {{"Project-Access-Token", token, true}}, std::move(body));
}

std::string status_text(long status) { return api_status_text(descriptor.name, status); }

namespace {

constexpr std::string_view latest_query =
    "query latest($input: DeploymentListInput!) { deployments(input: $input, first: 1) { edges { node { status } } } "
    "}";

constexpr std::string_view services_query =
    "query project($id: String!) { projectToken { environmentId } project(id: $id) { services { edges { node { id "
    "name } } } environments { edges { node { id name } } } } }";
constexpr std::string_view token_query = "query { projectToken { projectId } }";
constexpr std::string_view project_query = "query project($id: String!) { project(id: $id) { id name } }";

// Railway's account tokens and team tokens are not project tokens; say which one works.
constexpr std::string_view project_token_hint = ". Use a project token (Project \u2192 Settings \u2192 Tokens)";

Deployment read_deployment(const json& value) { return {field::text(value, "status")}; }

LatestData read_latest_data(const json& value) {
  return {read_connection(field::required(value, "deployments"), read_deployment)};
}

Node read_node(const json& value) { return {field::text(value, "id"), field::text(value, "name")}; }

ServicesData read_services_data(const json& value) {
  ServicesData data;
  if (const json* scope = field::optional(field::object(value), "projectToken"))
    data.projectToken = EnvironmentScope{field::text(*scope, "environmentId")};
  const json& project = field::required(value, "project");
  data.project.services = read_connection(field::required(project, "services"), read_node);
  data.project.environments = read_connection(field::required(project, "environments"), read_node);
  return data;
}

TokenData read_token_data(const json& value) {
  return {{field::text(field::required(value, "projectToken"), "projectId")}};
}

NamedProject read_named_project(const json& value) { return {read_node(field::required(value, "project"))}; }

// The environment every listed service is paired with: the token's own, else the one
// named exactly "production", else the first. It chooses; it filters nothing.
const Node* listing_environment(const ServicesData& data) {
  const auto& edges = data.project.environments.edges;
  const auto find = [&](auto matches) -> const Node* {
    for (const auto& edge : edges)
      if (matches(edge.node)) return &edge.node;
    return nullptr;
  };
  const Node* chosen = nullptr;
  if (data.projectToken) {
    chosen = find([&](const Node& node) { return node.id == data.projectToken->environmentId; });
  }
  if (chosen == nullptr) chosen = find([](const Node& node) { return node.name == "production"; });
  if (chosen == nullptr && !edges.empty()) chosen = &edges.front().node;
  return chosen;
}

constexpr std::pair<std::string_view, Level> deployment_levels[] = {
    {"SUCCESS", Level::ok},           {"SLEEPING", Level::ok},         {"QUEUED", Level::running},
    {"INITIALIZING", Level::running}, {"BUILDING", Level::running},    {"DEPLOYING", Level::running},
    {"WAITING", Level::warn},         {"NEEDS_APPROVAL", Level::warn}, {"FAILED", Level::fail},
    {"CRASHED", Level::fail},
};

}  // namespace

CheckOutcome latest_outcome(const std::vector<Edge<Deployment>>& edges) {
  if (edges.empty()) return {Level::unknown, "no deployments yet", std::nullopt};
  const std::string& status = edges.front().node.status;
  return {level_of(deployment_levels, status), lower_case(status), std::nullopt};
}

asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account) {
  const auto project_id = require_setting(account.settings, "project_id");
  if (!project_id) co_return project_id.take_error();
  const auto environment_id = require_setting(service.settings, "environment_id");
  if (!environment_id) co_return environment_id.take_error();
  const auto service_id = require_setting(service.settings, "service_id");
  if (!service_id) co_return service_id.take_error();
  const std::string link = context.hosts.dashboard_of(descriptor) + "/project/" + *project_id + "/service/" +
                           *service_id + "?environmentId=" + *environment_id;

  const auto token = co_await token_for(context.tokens, account.id);
  if (!token) co_return unknown_outcome(token.error(), link);
  const ordered_json variables = {
      {"input", {{"projectId", *project_id}, {"environmentId", *environment_id}, {"serviceId", *service_id}}}};
  const auto data = co_await query(context.http, context.hosts, *token, latest_query, variables, read_latest_data);
  if (!data) co_return unknown_outcome(data.error(), link);
  auto outcome = latest_outcome(data->deployments.edges);
  outcome.url = link;
  co_return outcome;
}

asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input) {
  const ordered_json variables = {{"id", input.value("project_id")}};
  const auto data =
      co_await query(context.http, context.hosts, input.token, services_query, variables, read_services_data);
  if (!data) co_return data.take_error();
  const Node* environment = listing_environment(*data);
  std::vector<RemoteItem> rows;
  for (const auto& [service] : data->project.services.edges) {
    rows.push_back({service.id, service.name, environment ? std::optional(environment->id) : std::nullopt,
                    environment ? std::optional(environment->name) : std::nullopt});
  }
  co_return rows;
}

asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input) {
  const auto scope =
      co_await query(context.http, context.hosts, input.token, token_query, ordered_json::object(), read_token_data);
  if (!scope) co_return error(scope.error() + std::string(project_token_hint));
  const ordered_json variables = {{"id", scope->projectToken.projectId}};
  const auto named =
      co_await query(context.http, context.hosts, input.token, project_query, variables, read_named_project);
  if (!named) co_return named.take_error();
  co_return std::vector<Candidate>{{named->project.id, named->project.name}};
}

}  // namespace railway
