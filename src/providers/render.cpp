#include "providers/render.hpp"

#include <array>
#include <utility>

#include "common/text.hpp"
#include "providers/deploy_detail.hpp"
#include "providers/hosts.hpp"
#include "providers/request.hpp"

namespace render {

const ProviderDescriptor descriptor{
    .kind = "render",
    .name = "Render",
    .api_host = "https://api.render.com",
    .dashboard_host = "https://dashboard.render.com",
    .check = &check,
    .listing = ListingSpec{.required = {"owner_id"}, .list = &list_items},
    .discovery = DiscoverySpec{.find = &find_candidates},
};

namespace {

Deploy read_deploy(const json& value) {
  Deploy deploy{field::text(value, "status"), std::nullopt};
  if (const auto* commit = field::optional(value, "commit"))
    deploy.commit = Commit{field::opt_text(*commit, "message")};
  return deploy;
}

}  // namespace

std::vector<DeployEntry> read_deploy_entries(const json& value) {
  std::vector<DeployEntry> entries;
  for (const auto& entry : field::array(value))
    entries.push_back(DeployEntry{read_deploy(field::required(entry, "deploy"))});
  return entries;
}

Level status_level(std::string_view status) {
  static constexpr std::array<std::pair<std::string_view, Level>, 11> table{{
      {"live", Level::ok},
      {"created", Level::running},
      {"queued", Level::running},
      {"build_in_progress", Level::running},
      {"update_in_progress", Level::running},
      {"pre_deploy_in_progress", Level::running},
      {"canceled", Level::warn},
      {"deactivated", Level::warn},
      {"build_failed", Level::fail},
      {"update_failed", Level::fail},
      {"pre_deploy_failed", Level::fail},
  }};
  return level_of(table, status);
}

std::string deploy_detail(const Deploy& deploy) {
  std::string detail = underscores_to_blanks(deploy.status);
  const std::string* message = deploy.commit && deploy.commit->message ? &*deploy.commit->message : nullptr;
  if (const std::string line = first_line(message); !line.empty()) {
    detail += middle_dot_separator;
    detail += line;
  }
  return detail;
}

asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account) {
  const auto service_id = require_setting(service.settings, "service_id");
  if (!service_id) co_return service_id.take_error();
  const std::string link = context.hosts.dashboard_of(descriptor) + "/";

  const auto token = co_await token_for(context.tokens, account.id);
  if (!token) co_return unknown_outcome(token.error(), link);
  QueryPairs query{{"limit", "1"}};
  const std::string url = escaped_url(context.hosts.api_of(descriptor) + "/v1", {"services", *service_id, "deploys"});
  const auto entries =
      co_await get_json(context.http, std::string(descriptor.name), url, *token, std::move(query), read_deploy_entries);
  if (!entries) co_return unknown_outcome(entries.error(), link);
  if (entries->empty()) co_return unknown_outcome("no deploys yet", link);

  const Deploy& latest = entries->front().deploy;
  co_return CheckOutcome{status_level(latest.status), deploy_detail(latest), link};
}

namespace {

constexpr std::size_t services_per_page = 100;

struct ServiceEntry {
  std::optional<std::string> cursor;
  RemoteItem row;
};

ServiceEntry read_service_entry(const json& value) {
  const json& service = field::required(value, "service");
  const auto type = field::opt_text(service, "type");
  return ServiceEntry{
      field::opt_text(value, "cursor"),
      RemoteItem{field::text(service, "id"), field::text(service, "name"), std::nullopt,
                 type ? std::optional(underscores_to_blanks(*type)) : std::nullopt},
  };
}

std::vector<ServiceEntry> read_service_page(const json& value) {
  std::vector<ServiceEntry> entries;
  for (const auto& entry : field::array(value)) entries.push_back(read_service_entry(entry));
  return entries;
}

std::vector<Candidate> read_owner_candidates(const json& value) {
  std::vector<Candidate> candidates;
  for (const auto& entry : field::array(value)) {
    const json& owner = field::required(entry, "owner");
    candidates.push_back({field::text(owner, "id"), field::text(owner, "name")});
  }
  return candidates;
}

}  // namespace

// Render pages by cursor: the last entry of a full page says where the next one starts.
asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input) {
  const std::string url = context.hosts.api_of(descriptor) + "/v1/services";
  std::vector<RemoteItem> rows;
  std::optional<std::string> cursor;
  for (int page = 1; page <= max_pages; ++page) {
    QueryPairs query{{"ownerId", input.value("owner_id")}, {"limit", std::to_string(services_per_page)}};
    if (cursor) query.emplace_back("cursor", *cursor);
    auto entries = co_await get_json(context.http, std::string(descriptor.name), url, input.token, std::move(query),
                                     read_service_page);
    if (!entries) co_return entries.take_error();
    cursor = entries->empty() ? std::nullopt : entries->back().cursor;
    for (auto& entry : *entries) rows.push_back(std::move(entry.row));
    if (entries->size() < services_per_page || !cursor) break;
  }
  co_return rows;
}

asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input) {
  QueryPairs query{{"limit", "20"}};
  auto candidates =
      co_await get_json(context.http, std::string(descriptor.name), context.hosts.api_of(descriptor) + "/v1/owners",
                        input.token, std::move(query), read_owner_candidates);
  if (!candidates) co_return candidates.take_error();
  if (candidates->empty()) co_return error("This token can't see any workspace");
  co_return std::move(candidates).value();
}

}  // namespace render
