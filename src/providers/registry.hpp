#pragma once
// The registry: the list of every kind's descriptor (registry.cpp, one line each) and the
// lookups built from it: check dispatch, listings, discoveries, names, hosts, reuse.
#include <span>
#include <string_view>

#include <asio/awaitable.hpp>

#include "providers/check.hpp"
#include "providers/descriptor.hpp"

// Every kind this program knows, the account-less checks first.
std::span<const ProviderDescriptor* const> provider_descriptors();
// The descriptor of `kind`, compared byte for byte; null for a kind the list lacks.
const ProviderDescriptor* find_descriptor(std::string_view kind);

// The name a provider goes by in messages. Aborts on a kind the list lacks: that is a
// programming error.
std::string_view provider_name(std::string_view kind);

// The kinds that never need an account.
bool is_accountless_kind(std::string_view kind);

struct AccountlessEntry {
  std::string_view kind;
  AccountlessCheck check;
};

struct ProviderEntry {
  std::string_view kind;
  ProviderCheck check;
};

struct CheckTables {
  std::span<const AccountlessEntry> accountless;
  std::span<const ProviderEntry> providers;
};

// The checks of the descriptors.
CheckTables registered_checks();
// The listings and discoveries of the descriptors that have one.
std::span<const ListingEntry> registered_listings();
std::span<const DiscoveryEntry> registered_discoveries();

// check_service over the given tables (tests pass their own).
asio::awaitable<Result<CheckOutcome>> check_with(CheckTables tables, const CheckContext& context,
                                                 const Service& service, const Account* account);
