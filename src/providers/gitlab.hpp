#pragma once
// GitLab CI, on the public instance or a self-hosted one at the account's host: the
// pipeline records and the check of a project's newest pipeline.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/json.hpp"
#include "common/result.hpp"
#include "providers/descriptor.hpp"

namespace gitlab {

extern const ProviderDescriptor descriptor;

struct Pipeline {
  std::uint64_t id = 0;
  std::string status;
  std::optional<std::string> ref;
  std::optional<std::string> web_url;
};

// Reads a project's pipeline list (a JSON array); throws JsonFault.
std::vector<Pipeline> read_pipelines(const json& value);

// GitLab's own project record, not the configuration's.
struct Project {
  std::uint64_t id = 0;
  std::string path_with_namespace;
};

struct User {
  std::string username;
  std::optional<std::string> name;
};

// The instance's API base: `host` without its trailing slashes, then "/api/v4". A plain
// http host other than this machine is refused: the token would cross the network in
// the clear.
Result<std::string> api_base(std::string_view host);

// Reads `host` (account), `project_id`, then `branch` (item); every later failure is an
// outcome of level unknown without a link.
asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account);

// The projects the token's user is a member of, by last activity, at most ten pages of
// 100, from the account's `host`.
asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input);
// The token's user at the form's `host`, the one candidate.
asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input);

}  // namespace gitlab
