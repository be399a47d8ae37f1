#pragma once
// Fly.io: how many of an app's machines are started and what their health checks say,
// through the Machines API.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/json.hpp"
#include "common/result.hpp"
#include "providers/descriptor.hpp"

namespace fly {

extern const ProviderDescriptor descriptor;

struct Check {
  std::string status;
};

struct Machine {
  std::string state;
  std::vector<Check> checks;
};

// An app of an organization.
struct App {
  std::string name;
  std::optional<std::uint64_t> machine_count;
};

struct Apps {
  std::vector<App> apps;
};

// Reads an organization's app list; throws JsonFault.
Apps read_apps(const json& value);

// Reads a machine list (a JSON array); throws JsonFault. A machine without `checks` has
// none; `checks` null is a fault.
std::vector<Machine> read_machines(const json& value);

// Level and detail of an app's machines; no link.
CheckOutcome machines_outcome(const std::vector<Machine>& machines);

// Reads `app` (item); every later failure is an outcome of level unknown that keeps the
// app's dashboard link.
asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account);

// The apps of the account's `org`, one reply, in Fly.io's order.
asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input);
// The typed organization, once the pasted token has read its apps.
asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input);

}  // namespace fly
