#pragma once
// UptimeRobot: whether one monitor is up, seems down or is down. Its API takes the key
// as a form field of a POST and refuses a key inside a 2xx reply, so it has a request
// routine and texts of its own.
#include <asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "net/http_client.hpp"
#include "providers/descriptor.hpp"
#include "providers/hosts.hpp"

namespace uptimerobot {

extern const ProviderDescriptor descriptor;

// Why a call was refused.
struct Failure {
  std::optional<std::string> message;
};

struct Monitor {
  std::uint64_t id = 0;
  std::string friendly_name;
  std::optional<std::string> url;
  std::uint8_t status = 0;
};

// The getMonitors answer.
struct Reply {
  std::string stat;
  std::optional<Failure> error;
  std::optional<std::vector<Monitor>> monitors;
};

// Reads a getMonitors answer; throws JsonFault.
Reply read_reply(const json& value);

// One page of at most 50 monitors from `offset`, only those of `monitors` when given (one
// monitor id). The key travels in the form body alone.
asio::awaitable<Result<std::vector<Monitor>>> fetch_monitors(HttpClient& client, const ProviderHosts& hosts,
                                                             std::string key, std::optional<std::string> monitors,
                                                             std::uint64_t offset);

// The level and detail of a monitor's status number; no link.
CheckOutcome monitor_result(std::uint8_t status);

// Reads `monitor_id` (item); every outcome links to the dashboard's home page.
asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account);

// The account's monitors, 50 a page, at most 10 pages, in UptimeRobot's order.
asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input);
// The one candidate "UptimeRobot" once the key has read the first page.
asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input);

}  // namespace uptimerobot
