#pragma once
// Cloudflare Pages: the newest deployment of a Pages project, and (for connecting an
// account and picking items) the accounts a token can see and their Pages projects.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/json.hpp"
#include "common/result.hpp"
#include "config/level.hpp"
#include "providers/descriptor.hpp"

namespace cloudflare {

extern const ProviderDescriptor descriptor;

// The API's envelope: every reply carries its records in `result`.
template <class T>
struct Reply {
  std::vector<T> result;
};

// Reads the envelope with `read_item` for each record of `result`; throws JsonFault.
template <class ReadItem>
auto read_reply(const json& value, ReadItem read_item) -> Reply<decltype(read_item(value))> {
  Reply<decltype(read_item(value))> reply;
  for (const auto& entry : field::array(field::required(value, "result"))) reply.result.push_back(read_item(entry));
  return reply;
}

struct Stage {
  std::string status;
};

struct Metadata {
  std::optional<std::string> branch;
  std::optional<std::string> commit_message;
};

struct Trigger {
  std::optional<Metadata> metadata;
};

struct Deployment {
  std::optional<std::string> environment;
  std::optional<Stage> latest_stage;
  std::optional<Trigger> deployment_trigger;
};

// Reads one deployment of a Pages project's deployment list; throws JsonFault.
Deployment read_deployment(const json& value);

Level status_level(std::string_view status);
// The status as sent, the environment, the branch and the commit's first line.
std::string deploy_detail(const Deployment& deployment, std::string_view status);

// Reads `account_id` (account), then `pages_project` (item). Every outcome after that
// links to the project's dashboard page, the failures included.
asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account);

// The Pages projects of the account (`account_id`), up to 100 pages of 10, in the
// provider's order, or one error text.
asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input);
// The Cloudflare accounts the token can see; none is an error.
asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input);

}  // namespace cloudflare
