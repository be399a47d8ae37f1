#include "providers/neon.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "providers/hosts.hpp"
#include "providers/request.hpp"

namespace neon {

namespace {

Operation read_operation(const json& value) { return {field::text(value, "action"), field::text(value, "status")}; }

}  // namespace

Operations read_operations(const json& value) {
  Operations reply;
  for (const auto& operation : field::array(field::required(value, "operations")))
    reply.operations.push_back(read_operation(operation));
  return reply;
}

Level neon_level(std::string_view status) {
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
  for (const auto& [word, level] : table)
    if (word == status) return level;
  return Level::unknown;
}

CheckOutcome operations_result(const std::vector<Operation>& operations) {
  if (operations.empty()) return {Level::ok, "no operations yet", std::nullopt};
  const Operation& latest = operations.front();
  std::string action = latest.action;
  std::replace(action.begin(), action.end(), '_', ' ');
  return {neon_level(latest.status), action + " " + latest.status, std::nullopt};
}

asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account) {
  const auto project_id = require_setting(service.settings, "project_id");
  if (!project_id) co_return project_id.take_error();
  const std::string link = context.hosts.dashboard_of("neon") + "/app/projects/" + *project_id;
  const auto unknown = [&](std::string text) { return CheckOutcome{Level::unknown, std::move(text), link}; };

  const auto token = token_for(context.tokens, account.id);
  if (!token) co_return unknown(token.error());
  // One operation is enough: the list comes newest first.
  QueryPairs query{{"limit", "1"}};
  const auto reply =
      co_await get_json(context.http, std::string(provider_name("neon")),
                        context.hosts.api_of("neon") + "/api/v2/projects/" + *project_id + "/operations", *token,
                        std::move(query), read_operations);
  if (!reply) co_return unknown(reply.error());
  auto outcome = operations_result(reply->operations);
  outcome.url = link;
  co_return outcome;
}

}  // namespace neon
