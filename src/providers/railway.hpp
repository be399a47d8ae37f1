#pragma once
// Railway: the latest deployment of one service in one environment of a project, asked
// of Railway's GraphQL API with a project token.
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "providers/descriptor.hpp"
#include "providers/graphql.hpp"
#include "providers/request.hpp"

namespace railway {

extern const ProviderDescriptor descriptor;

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

// Railway's POST with the project token in its own header, not yet sent. A token with a
// control character is never sent.
HttpRequest query_request(const ProviderHosts& hosts, const std::string& token, std::string body);

// Railway's text for a status outside 200 to 299: "Railway API {status}" whatever it is.
std::string status_text(long status);

// One Railway query: the `data` read by `read_data`, or "Railway unreachable" / "Railway
// API {status}" / "unexpected Railway response" / the first applicable envelope text.
template <class ReadData>
auto query(HttpClient& client, const ProviderHosts& hosts, const std::string& token, std::string_view text,
           const ordered_json& variables, ReadData read_data)
    -> asio::awaitable<Result<decltype(read_data(std::declval<const json&>()))>> {
  const std::string name(descriptor.name);
  auto reply = co_await send_and_read(
      client, query_request(hosts, token, gql_body(text, variables)), name,
      [&](const json& value) { return read_gql(value, read_data); }, status_text);
  if (!reply) co_return reply.take_error();
  co_return gql_data(std::move(reply).value(), name);
}

// The level of the first deployment's status word and that word in lower case, or
// "no deployments yet" at level unknown. No link.
CheckOutcome latest_outcome(const std::vector<Edge<Deployment>>& edges);

asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account);

// The project's services, each paired with one environment, in Railway's order.
asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input);
// The one project a project token belongs to.
asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input);

}  // namespace railway
