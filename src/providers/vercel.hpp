#pragma once
// Vercel: the newest production deployment of a project, and (for connecting an account
// and picking items) the scopes a token can use and the projects of a scope.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/json.hpp"
#include "common/result.hpp"
#include "config/level.hpp"
#include "providers/descriptor.hpp"

namespace vercel {

extern const ProviderDescriptor descriptor;

struct Meta {
  std::optional<std::string> githubCommitMessage;
  std::optional<std::string> githubCommitRef;
};

struct Deployment {
  std::optional<std::string> state;
  std::optional<std::string> url;
  std::optional<std::string> inspectorUrl;
  std::optional<Meta> meta;
};

struct Deployments {
  std::vector<Deployment> deployments;
};

// Reads a "/v7/deployments" reply; throws JsonFault.
Deployments read_deployments(const json& value);

Level state_level(std::string_view state);
// The state lower-cased, the branch and the commit's first line.
std::string deploy_detail(const Deployment& deployment, std::string_view state);

// Reads `project_id` (item) and `team_id` (account, optional); every later failure is an
// outcome of level unknown without a link.
asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account);

// The projects of the account's scope (`team_id`, or the personal scope), one reply of up
// to 100, in the provider's order, or one error text.
asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input);
// The personal scope (an empty key) first, then every team the token can see.
asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input);

}  // namespace vercel
