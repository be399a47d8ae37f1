#pragma once
// Netlify: the newest deploy of a site, and (for connecting an account and picking items)
// the token's user and the sites it can read.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/json.hpp"
#include "common/result.hpp"
#include "config/level.hpp"
#include "providers/descriptor.hpp"

namespace netlify {

extern const ProviderDescriptor descriptor;

struct Deploy {
  std::string id;
  std::string state;
  std::optional<std::string> branch;
  std::optional<std::string> title;
  std::optional<std::string> error_message;
  std::optional<std::string> admin_url;
};

// Reads a site's deploy list (a JSON array); throws JsonFault.
std::vector<Deploy> read_deploys(const json& value);

Level state_level(std::string_view state);
// The state with blanks for underscores, the branch, and the first line of the error
// message when the deploy has one (even an empty one), else of the title.
std::string deploy_detail(const Deploy& deploy);

// Reads `site_id` (item); every later failure is an outcome of level unknown without a link.
asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account);

// The sites the token can read, up to 10 pages of 100, in the provider's order, or one
// error text.
asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input);
// One candidate: the token's user.
asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input);

}  // namespace netlify
