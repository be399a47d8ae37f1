#pragma once
// Buildkite: the newest build of a pipeline, the pipelines of an organization and the
// organizations a token can read. Buildkite words its own failures (they name the token
// scopes and the slugs to check) and hands those texts to the shared request layer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/json.hpp"
#include "common/result.hpp"
#include "providers/descriptor.hpp"

namespace buildkite {

extern const ProviderDescriptor descriptor;

struct Build {
  std::uint64_t number = 0;
  std::string state;
  std::optional<std::string> message;
  std::optional<std::string> web_url;
};

// A pipeline of the listing, an organization of the discovery.
struct Pipeline {
  std::string slug;
  std::string name;
};

struct Organization {
  std::string slug;
  std::string name;
};

// Read replies that are JSON arrays of those records; throw JsonFault.
std::vector<Build> read_builds(const json& value);
std::vector<Pipeline> read_pipelines(const json& value);
std::vector<Organization> read_organizations(const json& value);

// The text for a reply whose status is outside 200 to 299.
std::string status_text(long status);

// Level, detail and link of the newest build of a list; "no builds yet" for none.
CheckOutcome newest_build(const std::vector<Build>& builds);

// Reads `org` (account), `pipeline`, then `branch` (item); every later failure is an
// outcome of level unknown without a link.
asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account);

// The pipelines of the account's `org`: pages of 100, at most 10 of them.
asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input);
// One candidate per organization the pasted token can read.
asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input);

}  // namespace buildkite
