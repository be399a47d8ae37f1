#include "providers/eas.hpp"

#include <utility>

#include "common/text.hpp"
#include "providers/deploy_detail.hpp"
#include "providers/hosts.hpp"

namespace eas {

const ProviderDescriptor descriptor{
    .kind = "eas",
    .name = "Expo",
    .api_host = "https://api.expo.dev",
    .dashboard_host = "https://expo.dev",
    .check = &check,
    .listing = ListingSpec{.list = &list_items},
    .discovery = DiscoverySpec{.find = &find_candidates},
    .reuse = {300, 300},
};

HttpRequest query_request(const ProviderHosts& hosts, const std::string& token, std::string_view text,
                          const ordered_json& variables) {
  return gql_post(hosts.api_of(descriptor) + "/graphql", {bearer(token)}, gql_body(text, variables));
}

namespace {

constexpr std::string_view builds_query =
    "query($id: String!) { app { byId(appId: $id) { fullName ios: builds(platform: IOS, limit: 1, offset: 0) { "
    "status appVersion error { message } } android: builds(platform: ANDROID, limit: 1, offset: 0) { status "
    "appVersion error { message } } } } }";

constexpr std::string_view account_query =
    "{ meActor { __typename ... on UserActor { username accounts { name appsPaginated(first: 100) { edges { node { "
    "id name fullName } } } } } ... on Robot { accounts { name appsPaginated(first: 100) { edges { node { id name "
    "fullName } } } } } } }";

Build read_build(const json& value) {
  Build build{field::text(value, "status"), field::opt_text(value, "appVersion"), std::nullopt};
  if (const json* failure = field::optional(value, "error"))
    build.error = BuildError{field::opt_text(*failure, "message")};
  return build;
}

std::vector<Build> read_build_list(const json& project, std::string_view key) {
  std::vector<Build> builds;
  for (const auto& entry : field::array(field::required(project, key))) builds.push_back(read_build(entry));
  return builds;
}

Project read_project(const json& value) {
  return {field::text(value, "fullName"), read_build_list(value, "ios"), read_build_list(value, "android")};
}

Builds read_builds(const json& value) {
  const json& by_id = field::required(field::required(value, "app"), "byId");
  return {{read_project(by_id)}};
}

AppNode read_app(const json& value) {
  return {field::text(value, "id"), field::text(value, "name"), field::text(value, "fullName")};
}

Account read_account(const json& value) {
  return {field::text(value, "name"), read_connection(field::required(value, "appsPaginated"), read_app)};
}

Me read_me(const json& value) {
  const json* actor = field::optional(field::object(value), "meActor");
  if (actor == nullptr) return {};
  Actor me{field::opt_text(*actor, "username"), {}};
  // A missing list means no accounts; a null one is as unreadable as any other wrong type.
  if (const auto found = actor->find("accounts"); found != actor->end()) {
    for (const auto& account : field::array(*found)) me.accounts.push_back(read_account(account));
  }
  return {std::move(me)};
}

// The actor behind a token, from the account query.
asio::awaitable<Result<Actor>> token_actor(const RemoteContext& context, const std::string& token) {
  auto me = co_await query(context.http, context.hosts, token, account_query, ordered_json::object(), read_me);
  if (!me) co_return me.take_error();
  if (!me->meActor) co_return error("Expo rejected the token");
  co_return std::move(*me->meActor);
}

}  // namespace

Level build_level(std::string_view status) {
  static constexpr std::pair<std::string_view, Level> table[] = {
      {"NEW", Level::running},  {"IN_QUEUE", Level::running}, {"IN_PROGRESS", Level::running}, {"FINISHED", Level::ok},
      {"ERRORED", Level::fail}, {"CANCELED", Level::warn},    {"PENDING_CANCEL", Level::warn},
  };
  return level_of(table, status);
}

std::optional<BuildRow> build_row(std::string_view label, const std::vector<Build>& builds) {
  if (builds.empty()) return std::nullopt;
  const Build& build = builds.front();
  // "IN_PROGRESS" reads "in progress".
  const std::string status = underscores_to_blanks(lower_case(build.status));
  BuildRow row{build_level(build.status), std::string(label) + " " + status};
  if (build.appVersion) row.text += " " + *build.appVersion;
  // An error is shown only for a failed build; a cancelled one may carry one too.
  if (row.level == Level::fail && build.error) {
    const auto& message = build.error->message;
    row.text += ": " + first_line(message ? &*message : nullptr);
  }
  return row;
}

CheckOutcome project_outcome(const Project& project) {
  CheckOutcome outcome{Level::ok, "", std::nullopt};
  bool any = false;
  for (const auto& row : {build_row("iOS", project.ios), build_row("Android", project.android)}) {
    if (!row) continue;
    outcome.level = worst(outcome.level, row->level);
    if (any) outcome.detail += middle_dot_separator;
    outcome.detail += row->text;
    any = true;
  }
  if (!any) return {Level::unknown, "no builds yet", std::nullopt};
  return outcome;
}

std::optional<std::string> builds_link(const ProviderHosts& hosts, std::string_view full_name) {
  if (full_name.empty() || full_name.front() != '@') return std::nullopt;
  const auto slash = full_name.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string owner(full_name.substr(1, slash - 1));
  const std::string slug(full_name.substr(slash + 1));
  return hosts.dashboard_of(descriptor) + "/accounts/" + owner + "/projects/" + slug + "/builds";
}

asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const ::Account& account) {
  const auto app_id = require_setting(service.settings, "app_id");
  if (!app_id) co_return app_id.take_error();
  // Until a good reply names the app there is no link.
  const auto token = co_await token_for(context.tokens, account.id);
  if (!token) co_return unknown_outcome(token.error());
  const ordered_json variables = {{"id", *app_id}};
  const auto data = co_await query(context.http, context.hosts, *token, builds_query, variables, read_builds);
  if (!data) co_return unknown_outcome(data.error());
  const Project& project = data->app.byId;
  auto outcome = project_outcome(project);
  outcome.url = builds_link(context.hosts, project.fullName);
  co_return outcome;
}

asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input) {
  const auto actor = co_await token_actor(context, input.token);
  if (!actor) co_return actor.take_error();
  std::vector<RemoteItem> rows;
  for (const auto& account : actor->accounts) {
    for (const auto& [app] : account.appsPaginated.edges)
      rows.push_back({app.id, app.name, std::nullopt, app.fullName});
  }
  co_return rows;
}

asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input) {
  const auto actor = co_await token_actor(context, input.token);
  if (!actor) co_return actor.take_error();
  std::string word(descriptor.name);
  if (actor->username) {
    word = *actor->username;
  } else if (!actor->accounts.empty()) {
    word = actor->accounts.front().name;
  }
  co_return std::vector<Candidate>{{"", std::string(descriptor.name) + std::string(middle_dot_separator) + word}};
}

}  // namespace eas
