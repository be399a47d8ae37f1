#include "providers/stripe.hpp"

#include <utility>

#include "providers/request.hpp"

namespace stripe {

const ProviderDescriptor descriptor{
    .kind = "stripe",
    .name = "Stripe",
    .api_host = "https://api.stripe.com",
    .dashboard_host = "https://dashboard.stripe.com",
    .check = &check,
    .listing = ListingSpec{.list = &list_items},
    .discovery = DiscoverySpec{.find = &find_candidates},
};

namespace {

std::vector<Endpoint> read_endpoints(const json& value) {
  std::vector<Endpoint> endpoints;
  for (const auto& endpoint : field::array(field::required(field::object(value), "data"))) {
    endpoints.push_back(read_endpoint(endpoint));
  }
  return endpoints;
}

auto get_endpoints(const RemoteContext& context, const std::string& token, std::string limit) {
  return get_json(context.http, std::string(descriptor.name),
                  context.hosts.api_of(descriptor) + "/v1/webhook_endpoints", token, {{"limit", std::move(limit)}},
                  read_endpoints);
}

}  // namespace

Endpoint read_endpoint(const json& value) {
  field::object(value);
  return {field::text(value, "id"), field::text(value, "url"), field::opt_text(value, "status")};
}

CheckOutcome endpoint_outcome(std::string_view status) {
  if (status == "enabled") return {Level::ok, "enabled", std::nullopt};
  if (status == "disabled") return {Level::fail, "disabled, Stripe stopped delivering events", std::nullopt};
  return {Level::unknown, std::string(status), std::nullopt};
}

asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account) {
  const auto endpoint_id = require_setting(service.settings, "endpoint_id");
  if (!endpoint_id) co_return endpoint_id.take_error();
  const std::string link = context.hosts.dashboard_of(descriptor) + "/webhooks/" + *endpoint_id;
  const auto token = co_await token_for(context.tokens, account.id);
  if (!token) co_return unknown_outcome(token.error(), link);
  const std::string url = escaped_url(context.hosts.api_of(descriptor) + "/v1", {"webhook_endpoints", *endpoint_id});
  const auto endpoint = co_await get_json(context.http, std::string(descriptor.name), url, *token, {}, read_endpoint);
  if (!endpoint) co_return unknown_outcome(endpoint.error(), link);
  auto outcome = endpoint_outcome(endpoint->status.value_or(""));
  outcome.url = link;
  co_return outcome;
}

asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input) {
  const auto endpoints = co_await get_endpoints(context, input.token, "100");
  if (!endpoints) co_return endpoints.take_error();
  std::vector<RemoteItem> rows;
  for (const auto& endpoint : *endpoints) rows.push_back({endpoint.id, endpoint.url, std::nullopt, endpoint.status});
  co_return rows;
}

asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input) {
  const auto endpoints = co_await get_endpoints(context, input.token, "1");
  if (!endpoints) co_return endpoints.take_error();
  co_return std::vector<Candidate>{{"", std::string(descriptor.name)}};
}

}  // namespace stripe
