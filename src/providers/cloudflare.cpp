#include "providers/cloudflare.hpp"

#include <array>
#include <utility>

#include "common/text.hpp"
#include "providers/deploy_detail.hpp"
#include "providers/hosts.hpp"
#include "providers/request.hpp"

namespace cloudflare {

const ProviderDescriptor descriptor{
    .kind = "cloudflare",
    .name = "Cloudflare",
    .api_host = "https://api.cloudflare.com",
    .dashboard_host = "https://dash.cloudflare.com",
    .check = &check,
    .listing = ListingSpec{.required = {"account_id"}, .list = &list_items},
    .discovery = DiscoverySpec{.find = &find_candidates},
};

namespace {

Metadata read_metadata(const json& value) {
  field::object(value);
  return Metadata{field::opt_text(value, "branch"), field::opt_text(value, "commit_message")};
}

Trigger read_trigger(const json& value) {
  field::object(value);
  Trigger trigger;
  if (const auto* metadata = field::optional(value, "metadata")) trigger.metadata = read_metadata(*metadata);
  return trigger;
}

Reply<Deployment> read_deployments(const json& value) { return read_reply(value, read_deployment); }

}  // namespace

Deployment read_deployment(const json& value) {
  field::object(value);
  Deployment deployment{field::opt_text(value, "environment"), std::nullopt, std::nullopt};
  if (const auto* stage = field::optional(value, "latest_stage"))
    deployment.latest_stage = Stage{field::text(*stage, "status")};
  if (const auto* trigger = field::optional(value, "deployment_trigger"))
    deployment.deployment_trigger = read_trigger(*trigger);
  return deployment;
}

Level status_level(std::string_view status) {
  static constexpr std::array<std::pair<std::string_view, Level>, 5> table{{
      {"success", Level::ok},
      {"idle", Level::running},
      {"active", Level::running},
      {"canceled", Level::warn},
      {"failure", Level::fail},
  }};
  return level_of(table, status);
}

std::string deploy_detail(const Deployment& deployment, std::string_view status) {
  const Metadata* metadata = deployment.deployment_trigger && deployment.deployment_trigger->metadata
                                 ? &*deployment.deployment_trigger->metadata
                                 : nullptr;
  const std::string* branch = metadata && metadata->branch ? &*metadata->branch : nullptr;
  const std::string* message = metadata && metadata->commit_message ? &*metadata->commit_message : nullptr;
  return deploy_detail_line({status, deployment.environment ? std::string_view(*deployment.environment) : "",
                             branch ? std::string_view(*branch) : "", first_line(message)});
}

asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account) {
  const auto account_id = require_setting(account.settings, "account_id");
  if (!account_id) co_return account_id.take_error();
  // The item's own `project` is the popover section it belongs to, so the Pages project
  // goes by a setting of its own.
  const auto project = require_setting(service.settings, "pages_project");
  if (!project) co_return project.take_error();
  const std::string link = context.hosts.dashboard_of(descriptor) + "/" + *account_id + "/pages/view/" + *project;

  const auto token = co_await token_for(context.tokens, account.id);
  if (!token) co_return unknown_outcome(token.error(), link);
  QueryPairs query{{"per_page", "1"}};
  const std::string url = escaped_url(context.hosts.api_of(descriptor) + "/client/v4",
                                      {"accounts", *account_id, "pages", "projects", *project, "deployments"});
  const auto reply =
      co_await get_json(context.http, std::string(descriptor.name), url, *token, std::move(query), read_deployments);
  if (!reply) co_return unknown_outcome(reply.error(), link);
  if (reply->result.empty()) co_return unknown_outcome("no deployments yet", link);

  const Deployment& latest = reply->result.front();
  const std::string status = latest.latest_stage ? latest.latest_stage->status : std::string();
  co_return CheckOutcome{status_level(status), deploy_detail(latest, status), link};
}

namespace {

// The provider serves at most 10 projects a page; the listing still ends at 1,000 projects.
constexpr std::size_t projects_per_page = 10;
constexpr int project_pages = 100;

RemoteItem read_project_row(const json& value) {
  std::string name = field::text(value, "name");
  return RemoteItem{name, name, std::nullopt, "Pages"};
}

Candidate read_account_candidate(const json& value) {
  return Candidate{field::text(value, "id"), field::text(value, "name")};
}

Reply<RemoteItem> read_project_rows(const json& value) { return read_reply(value, read_project_row); }
Reply<Candidate> read_account_candidates(const json& value) { return read_reply(value, read_account_candidate); }

}  // namespace

asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input) {
  const std::string url = escaped_url(context.hosts.api_of(descriptor) + "/client/v4",
                                      {"accounts", input.value("account_id"), "pages", "projects"});
  co_return co_await fetch_pages(
      projects_per_page,
      [&](int page) -> asio::awaitable<RemoteItems> {
        QueryPairs query{{"per_page", std::to_string(projects_per_page)}, {"page", std::to_string(page)}};
        auto reply = co_await get_json(context.http, std::string(descriptor.name), url, input.token, std::move(query),
                                       read_project_rows);
        if (!reply) co_return reply.take_error();
        co_return std::move(reply->result);
      },
      project_pages);
}

asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input) {
  auto reply = co_await get_json(context.http, std::string(descriptor.name),
                                 context.hosts.api_of(descriptor) + "/client/v4/accounts", input.token, {},
                                 read_account_candidates);
  if (!reply) co_return reply.take_error();
  if (reply->result.empty()) co_return error("This token can't see any account");
  co_return std::move(reply->result);
}

}  // namespace cloudflare
