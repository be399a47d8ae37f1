#pragma once
// Runs a kind's registered listing or discovery the way the commands do and gives the
// reply's JSON text, or "error: " and the error text, so one table can hold both.
#include <algorithm>
#include <string>
#include <string_view>

#include "check_harness.hpp"
#include "providers/discovery.hpp"
#include "providers/listing.hpp"
#include "run_awaitable.hpp"

namespace reply_tables {

// The listing registered for `kind`, handed `input` as the frame would hand it.
inline std::string listed(CheckHarness& harness, std::string_view kind, const RemoteInput& input) {
  const auto listings = registered_listings();
  const auto entry = std::find_if(listings.begin(), listings.end(), [&](const auto& e) { return e.kind == kind; });
  if (entry == listings.end()) return "no listing for " + std::string(kind);
  const RemoteContext context{harness.http, harness.hosts, harness.clock};
  const auto rows = harness.run(entry->list(context, input));
  return rows ? remote_items_json(*rows) : "error: " + rows.error();
}

// The whole discover command: token trimming, options and the registered discovery.
inline std::string discovered(const ProviderHosts& hosts, const std::string& kind, const std::string& token,
                              const json& options) {
  const auto reply = run_awaitable(discover_reply(hosts, system_clock(), kind, token, options));
  return reply ? *reply : "error: " + reply.error();
}

}  // namespace reply_tables
