#include <algorithm>

#include "providers/check.hpp"
#include "providers/registry.hpp"
#include "providers/request.hpp"

namespace {

template <class Entry>
const Entry* find_entry(std::span<const Entry> entries, std::string_view kind) {
  const auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.kind == kind; });
  return found == entries.end() ? nullptr : &*found;
}

asio::awaitable<Result<CheckOutcome>> failed_check(Error error) { co_return error; }

}  // namespace

// The kind alone picks the check, compared byte for byte. The account-less kinds never
// look at the account; every other kind needs one before it is even looked up, so an
// unknown kind without an account reports the missing account. A check found is handed
// back as it is, not awaited inside another coroutine.
asio::awaitable<Result<CheckOutcome>> check_with(CheckTables tables, const CheckContext& context,
                                                 const Service& service, const Account* account) {
  if (is_accountless_kind(service.kind)) {
    const auto* entry = find_entry(tables.accountless, service.kind);
    if (entry == nullptr) return failed_check(unknown_provider(service.kind));
    return entry->check(context, service.settings);
  }
  if (account == nullptr) return failed_check(account_missing());
  const auto* entry = find_entry(tables.providers, service.kind);
  if (entry == nullptr) return failed_check(unknown_provider(service.kind));
  return entry->check(context, service, *account);
}

asio::awaitable<Result<CheckOutcome>> check_service(const CheckContext& context, const Service& service,
                                                    const Account* account) {
  return check_with(registered_checks(), context, service, account);
}
