#pragma once
// Sentry: how many unresolved issues a project saw in the last 24 hours, and (for connecting
// an account and picking items) the organizations a token can read and their projects.
#include <cstddef>
#include <string>

#include <asio/awaitable.hpp>

#include "common/json.hpp"
#include "common/result.hpp"
#include "providers/descriptor.hpp"

namespace sentry {

extern const ProviderDescriptor descriptor;

// The most issues one request asks for; a full page reads "100+".
inline constexpr std::size_t issue_page = 100;

// Level and detail for n unresolved issues; no link.
CheckOutcome issues_outcome(std::size_t issues);

// Reads `org` (account), then `project_slug` (item): the item's own `project` field names
// its popover section, so the project's slug lives under a key of its own. Every later
// failure is an outcome of level unknown that keeps the project's dashboard link.
asio::awaitable<Result<CheckOutcome>> check(const CheckContext& context, const Service& service,
                                            const Account& account);

// The projects of the account's `org`, one reply in Sentry's order, keyed by their slug
// (the page keeps it as the item's `project_slug`).
asio::awaitable<RemoteItems> list_items(const RemoteContext& context, const RemoteInput& input);
// One candidate per organization the token can read, keyed by its slug; none is an error.
asio::awaitable<Candidates> find_candidates(const RemoteContext& context, const RemoteInput& input);

}  // namespace sentry
