#pragma once
// Render: the newest deploy of a service, and (for connecting an account and picking
// items) the workspaces a key can see and the services of a workspace.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/json.hpp"
#include "common/result.hpp"
#include "config/level.hpp"
#include "providers/descriptor.hpp"

namespace render {

extern const ProviderDescriptor descriptor;

struct Commit {
  std::optional<std::string> message;
};

struct Deploy {
  std::string status;
  std::optional<Commit> commit;
};

struct DeployEntry {
  Deploy deploy;
};

// Reads a service's deploy list (a JSON array); throws JsonFault.
std::vector<DeployEntry> read_deploy_entries(const json& value);

Level status_level(std::string_view status);
// The status with blanks for underscores, then " · " and the commit's first line when
// that is not empty. The status stays even when it is empty.
std::string deploy_detail(const Deploy& deploy);

// Reads `service_id` (item). Every outcome after that links to the dashboard's home page.
asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account);

// The services of the workspace (`owner_id`), up to 10 pages of 100 by cursor, in the
// provider's order, or one error text.
asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input);
// The first 20 workspaces the key can see; none is an error.
asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input);

}  // namespace render
