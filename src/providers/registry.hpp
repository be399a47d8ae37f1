#pragma once
// The checks that check_service picks from, by kind. Each check plugs in with one line
// in registry.cpp; a kind without an entry yet is an unknown provider.
#include <span>
#include <string_view>

#include <asio/awaitable.hpp>

#include "providers/check.hpp"

// A check that needs no account: it reads the item's settings only.
using AccountlessCheck = asio::awaitable<Result<CheckOutcome>> (*)(const CheckContext&, const Settings&);
// A provider adapter: the item and the account it belongs to.
using ProviderCheck = asio::awaitable<Result<CheckOutcome>> (*)(const CheckContext&, const Service&, const Account&);

struct AccountlessEntry {
  std::string_view kind;
  AccountlessCheck check;
};

struct ProviderEntry {
  std::string_view kind;
  ProviderCheck check;
};

// The five kinds that never need an account, whether or not their check is registered.
bool is_accountless_kind(std::string_view kind);

struct CheckTables {
  std::span<const AccountlessEntry> accountless;
  std::span<const ProviderEntry> providers;
};

// The checks this program has, listed in registry.cpp.
CheckTables registered_checks();

// check_service over the given tables (tests pass their own).
asio::awaitable<Result<CheckOutcome>> check_with(CheckTables tables, const CheckContext& context,
                                                 const Service& service, const Account* account);
