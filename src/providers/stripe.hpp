#pragma once
// Stripe webhook endpoints: an item fails when Stripe has disabled its endpoint and so
// stopped delivering events to it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/json.hpp"
#include "providers/descriptor.hpp"

namespace stripe {

extern const ProviderDescriptor descriptor;

struct Endpoint {
  std::string id;
  std::string url;
  std::optional<std::string> status;
};
Endpoint read_endpoint(const json& value);

// The level and detail for an endpoint's status word (empty when it has none).
CheckOutcome endpoint_outcome(std::string_view status);

asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account);

// The account's webhook endpoints: the first 100 Stripe returns, in its order.
asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input);
// One candidate once the key has proved it can read webhook endpoints.
asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input);

}  // namespace stripe
