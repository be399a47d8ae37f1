#include "providers/railway.hpp"

#include <array>
#include <utility>

#include "common/text.hpp"
#include "providers/hosts.hpp"

namespace {

constexpr std::string_view latest_query =
    "query latest($input: DeploymentListInput!) { deployments(input: $input, first: 1) { edges { node { status } } } "
    "}";

railway::Deployment read_deployment(const json& value) { return {field::text(value, "status")}; }

Level deployment_level(std::string_view status) {
  static constexpr std::array<std::pair<std::string_view, Level>, 10> table = {{
      {"SUCCESS", Level::ok},
      {"SLEEPING", Level::ok},
      {"QUEUED", Level::running},
      {"INITIALIZING", Level::running},
      {"BUILDING", Level::running},
      {"DEPLOYING", Level::running},
      {"WAITING", Level::warn},
      {"NEEDS_APPROVAL", Level::warn},
      {"FAILED", Level::fail},
      {"CRASHED", Level::fail},
  }};
  for (const auto& [word, level] : table)
    if (word == status) return level;
  return Level::unknown;
}

}  // namespace

railway::LatestData railway::read_latest_data(const json& value) {
  return {read_connection(field::required(value, "deployments"), read_deployment)};
}

CheckOutcome railway_result(const std::vector<Edge<railway::Deployment>>& edges) {
  if (edges.empty()) return {Level::unknown, "no deployments yet", std::nullopt};
  const std::string& status = edges.front().node.status;
  return {deployment_level(status), lower_case(status), std::nullopt};
}

asio::awaitable<Result<CheckOutcome>> check_railway(const CheckContext& context, const Service& service,
                                                    const Account& account) {
  const auto project_id = require_setting(account.settings, "project_id");
  if (!project_id) co_return project_id.take_error();
  const auto environment_id = require_setting(service.settings, "environment_id");
  if (!environment_id) co_return environment_id.take_error();
  const auto service_id = require_setting(service.settings, "service_id");
  if (!service_id) co_return service_id.take_error();
  const std::string link = context.hosts.dashboard_of("railway") + "/project/" + *project_id + "/service/" +
                           *service_id + "?environmentId=" + *environment_id;
  const auto unknown = [&](std::string text) { return CheckOutcome{Level::unknown, std::move(text), link}; };

  const auto token = token_for(context.tokens, account.id);
  if (!token) co_return unknown(token.error());
  const ordered_json variables = {
      {"input", {{"projectId", *project_id}, {"environmentId", *environment_id}, {"serviceId", *service_id}}}};
  const auto data =
      co_await railway_query(context.http, context.hosts, *token, latest_query, variables, railway::read_latest_data);
  if (!data) co_return unknown(data.error());
  auto outcome = railway_result(data->deployments.edges);
  outcome.url = link;
  co_return outcome;
}
