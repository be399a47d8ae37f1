#pragma once
// Expo EAS: the latest cloud build of one app for each platform, asked of Expo's GraphQL
// API with an access token.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/json.hpp"
#include "config/level.hpp"
#include "providers/descriptor.hpp"
#include "providers/graphql.hpp"
#include "providers/request.hpp"

namespace eas {

extern const ProviderDescriptor descriptor;

// Expo's POST with the token as a bearer credential, not yet sent.
HttpRequest query_request(const ProviderHosts& hosts, const std::string& token, std::string_view text,
                          const ordered_json& variables);

// One Expo query through the shared request layer: the `data` read by `read_data`, or the
// shared texts with "Expo", "Expo: {message}" or "Expo returned no data".
template <class ReadData>
auto query(HttpClient& client, const ProviderHosts& hosts, const std::string& token, std::string_view text,
           const ordered_json& variables, ReadData read_data)
    -> asio::awaitable<Result<decltype(read_data(std::declval<const json&>()))>> {
  const std::string name(descriptor.name);
  auto reply = co_await send_json(client, query_request(hosts, token, text, variables), name,
                                  [&](const json& value) { return read_gql(value, read_data); });
  if (!reply) co_return reply.take_error();
  co_return gql_data(std::move(reply).value(), name);
}

struct BuildError {
  std::optional<std::string> message;
};

struct Build {
  std::string status;
  std::optional<std::string> appVersion;
  std::optional<BuildError> error;
};

// Expo's app (not the configuration's project).
struct Project {
  // "@" owner "/" slug.
  std::string fullName;
  std::vector<Build> ios;
  std::vector<Build> android;
};

struct AppQuery {
  Project byId;
};

// The check's data.
struct Builds {
  AppQuery app;
};

struct AppNode {
  std::string id;
  std::string name;
  std::string fullName;
};

// An Expo account the token's actor can reach (not a configured account).
struct Account {
  std::string name;
  Connection<AppNode> appsPaginated;
};

// The user or robot a token belongs to; a robot has no username.
struct Actor {
  std::optional<std::string> username;
  std::vector<Account> accounts;
};

// The data of the account query, which the listing and the discovery share.
struct Me {
  std::optional<Actor> meActor;
};

// One platform's line of the detail and its level.
struct BuildRow {
  Level level = Level::unknown;
  std::string text;
};

Level build_level(std::string_view status);
// The row of the first build, none for an empty list.
std::optional<BuildRow> build_row(std::string_view label, const std::vector<Build>& builds);
// iOS and Android together: the worst row and the rows joined, or "no builds yet". No link.
CheckOutcome project_outcome(const Project& project);
// The app's builds page, from "@owner/slug"; none for any other full name.
std::optional<std::string> builds_link(const ProviderHosts& hosts, std::string_view full_name);

asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const ::Account& account);

// The apps of every Expo account the token reaches, in Expo's order.
asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input);
// One candidate, named after the token's user (or a robot's first account).
asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input);

}  // namespace eas
