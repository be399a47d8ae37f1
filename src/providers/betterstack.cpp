#include "providers/betterstack.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "providers/deploy_detail.hpp"
#include "providers/hosts.hpp"
#include "providers/request.hpp"

namespace betterstack {

const ProviderDescriptor descriptor{
    .kind = "betterstack",
    .name = "Better Stack",
    .api_host = "https://uptime.betterstack.com",
    .dashboard_host = "https://uptime.betterstack.com",
    .check = &check,
    .listing = ListingSpec{.list = &list_items},
    .discovery = DiscoverySpec{.find = &find_candidates},
};

namespace {

Attributes read_attributes(const json& value) {
  field::object(value);
  return Attributes{field::opt_text(value, "pronounceable_name"), field::opt_text(value, "status"),
                    field::opt_text(value, "url")};
}

// The answer for one monitor: its `data`.
Monitor read_one(const json& value) { return read_monitor(field::required(value, "data")); }

std::string api_base(const ProviderHosts& hosts) { return hosts.api_of(descriptor) + "/api/v2"; }

// A page of monitors: its `data`.
std::vector<Monitor> read_monitors(const json& value) {
  std::vector<Monitor> monitors;
  for (const auto& entry : field::array(field::required(value, "data"))) {
    monitors.push_back(read_monitor(entry));
  }
  return monitors;
}

auto get_monitors(const RemoteContext& context, const std::string& token, std::string per_page) {
  return get_json(context.http, std::string(descriptor.name), api_base(context.hosts) + "/monitors", token,
                  {{"per_page", std::move(per_page)}}, read_monitors);
}

}  // namespace

Monitor read_monitor(const json& value) {
  field::object(value);
  return Monitor{field::text(value, "id"), read_attributes(field::required(value, "attributes"))};
}

CheckOutcome status_result(const std::optional<std::string>& status) {
  static constexpr std::array<std::pair<std::string_view, Level>, 5> levels{{
      {"up", Level::ok},
      {"down", Level::fail},
      {"pending", Level::running},
      {"validating", Level::running},
      {"maintenance", Level::warn},
  }};
  const std::string word = status.value_or("");
  return {level_of(levels, word), word, std::nullopt};
}

asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account) {
  const auto monitor_id = require_setting(service.settings, "monitor_id");
  if (!monitor_id) co_return monitor_id.take_error();
  const std::string link = context.hosts.dashboard_of(descriptor) + "/";

  const auto token = co_await token_for(context.tokens, account.id);
  if (!token) co_return unknown_outcome(token.error(), link);
  const auto monitor =
      co_await get_json(context.http, std::string(descriptor.name),
                        api_base(context.hosts) + "/monitors/" + path_escaped(*monitor_id), *token, {}, read_one);
  if (!monitor) co_return unknown_outcome(monitor.error(), link);
  auto outcome = status_result(monitor->attributes.status);
  outcome.url = link;
  co_return outcome;
}

asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input) {
  const auto monitors = co_await get_monitors(context, input.token, "250");
  if (!monitors) co_return monitors.take_error();
  std::vector<RemoteItem> rows;
  for (const auto& monitor : *monitors) {
    const auto& attributes = monitor.attributes;
    rows.push_back({monitor.id, attributes.pronounceable_name.value_or(monitor.id), std::nullopt, attributes.url});
  }
  co_return rows;
}

asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input) {
  const auto monitors = co_await get_monitors(context, input.token, "1");
  if (!monitors) co_return monitors.take_error();
  co_return std::vector<Candidate>{{"", std::string(descriptor.name)}};
}

}  // namespace betterstack
