#pragma once
// Railway: the latest deployment of one service in one environment of a project, asked
// of Railway's GraphQL API with a project token.
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "providers/check.hpp"
#include "providers/discovery.hpp"
#include "providers/graphql.hpp"
#include "providers/listing.hpp"

namespace railway {

struct Deployment {
  std::string status;
};

// The check's data: the service's deployments, newest first.
struct LatestData {
  Connection<Deployment> deployments;
};

// A service or an environment of a project.
struct Node {
  std::string id;
  std::string name;
};

// The environment a project token belongs to.
struct EnvironmentScope {
  std::string environmentId;
};

struct ProjectContents {
  Connection<Node> services;
  Connection<Node> environments;
};

// The listing's data: the project's services and environments, and the token's
// environment when Railway names one.
struct ServicesData {
  std::optional<EnvironmentScope> projectToken;
  ProjectContents project;
};

// The project a project token belongs to.
struct TokenScope {
  std::string projectId;
};

struct TokenData {
  TokenScope projectToken;
};

struct NamedProject {
  Node project;
};

// The level of the first deployment's status word and that word in lower case, or
// "no deployments yet" at level unknown. No link.
CheckOutcome railway_result(const std::vector<Edge<Deployment>>& edges);

asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account);

// The project's services, each paired with one environment, in Railway's order.
asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input);
// The one project a project token belongs to.
asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input);

}  // namespace railway
