#pragma once
// Better Stack: the state word of one uptime monitor, shown as Better Stack sends it.
#include <asio/awaitable.hpp>
#include <optional>
#include <string>

#include "common/json.hpp"
#include "providers/descriptor.hpp"

namespace betterstack {

extern const ProviderDescriptor descriptor;

struct Attributes {
  std::optional<std::string> pronounceable_name;
  std::optional<std::string> status;
  std::optional<std::string> url;
};

struct Monitor {
  std::string id;
  Attributes attributes;
};

// Reads one monitor object; throws JsonFault.
Monitor read_monitor(const json& value);

// The level of a monitor's state word and the word itself as detail; no link.
CheckOutcome status_result(const std::optional<std::string>& status);

// Reads `monitor_id` (item); every outcome links to the dashboard's home page.
asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account);

// The first 250 monitors of the account, in Better Stack's order.
asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input);
// The one candidate "Better Stack" once the token has read a page of monitors.
asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input);

}  // namespace betterstack
