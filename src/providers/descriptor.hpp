#pragma once
// A provider's one record: its kind, its name in messages, its default hosts, its check,
// listing and discovery, and how long a result may stand in for a check. Each provider's
// file exports one; the registry builds every lookup from the list of them.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "providers/check.hpp"
#include "providers/discovery.hpp"
#include "providers/listing.hpp"

// A check that needs no account: it reads the item's settings only.
using AccountlessCheck = asio::awaitable<Result<CheckOutcome>> (*)(const CheckContext&, const Settings&);
// A provider adapter: the item and the account it belongs to.
using ProviderCheck = asio::awaitable<Result<CheckOutcome>> (*)(const CheckContext&, const Service&, const Account&);

struct ListingSpec {
  // Account settings read before the listing runs, in this order.
  std::vector<std::string_view> required = {};
  // An account setting handed over when present; empty when the kind reads none.
  std::string_view optional = {};
  ListItems list = nullptr;
};

struct DiscoverySpec {
  // Connect-form options read before the discovery runs, in this order.
  std::vector<std::string_view> required = {};
  FindCandidates find = nullptr;
};

// Seconds a cached result may stand in for a check, by the cached level; 0 = never.
struct ReusePeriod {
  std::uint64_t when_ok = 0;
  std::uint64_t otherwise = 0;
};

// An API host under its own key in the hosts table (a provider's second host).
struct ApiHost {
  std::string_view key;
  std::string_view base;
};

struct ProviderDescriptor {
  std::string_view kind;
  // The name in messages ("Fly.io" for `fly`).
  std::string_view name;
  // Default scheme and host of the API and of the web dashboard; empty where there is
  // none (a self-hosted provider, a check that is no provider).
  std::string_view api_host = {};
  std::string_view dashboard_host = {};
  std::vector<ApiHost> more_api_hosts = {};
  // Exactly one of the two checks is set: the account-less kinds never see an account.
  AccountlessCheck accountless_check = nullptr;
  ProviderCheck check = nullptr;
  std::optional<ListingSpec> listing = {};
  std::optional<DiscoverySpec> discovery = {};
  ReusePeriod reuse = {};
};
