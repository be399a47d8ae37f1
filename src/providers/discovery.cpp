#include "providers/discovery.hpp"

#include <algorithm>
#include <utility>

#include "common/text.hpp"
#include "providers/registry.hpp"
#include "providers/request.hpp"

std::string candidates_json(const std::vector<Candidate>& candidates) {
  ordered_json rows = ordered_json::array();
  for (const auto& candidate : candidates) {
    ordered_json row;
    row["key"] = candidate.key;
    row["name"] = candidate.name;
    rows.push_back(std::move(row));
  }
  return to_compact_json(rows);
}

Result<std::string> require_option(const json& options, std::string_view key) {
  if (options.is_object()) {
    const auto found = options.find(key);
    if (found != options.end() && found->is_string() && !is_blank(found->get_ref<const std::string&>())) {
      return found->get<std::string>();
    }
  }
  return error("Fill in " + std::string(key) + " first");
}

asio::awaitable<Candidates> discover_candidates(std::span<const DiscoveryEntry> table, const ProviderHosts& hosts,
                                                const Clock& clock, const std::string& kind,
                                                const std::string& token, const json& options) {
  // The token comes first, before the kind is even looked at.
  RemoteInput input{{}, std::string(trim_ws(token))};
  if (input.token.empty()) co_return error("Paste a token first");
  auto client = build_http_client();
  if (!client) co_return client.take_error();
  const auto entry = std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.kind == kind; });
  if (entry == table.end()) co_return unknown_provider(kind);
  for (const auto key : entry->required) {
    auto value = require_option(options, key);
    if (!value) co_return value.take_error();
    input.values.emplace_back(key, std::move(value).value());
  }
  const RemoteContext context{**client, hosts, clock};
  co_return co_await entry->find(context, input);
}

asio::awaitable<Result<std::string>> discover_reply(const ProviderHosts& hosts, const Clock& clock, std::string kind,
                                                    std::string token, json options) {
  auto candidates = co_await discover_candidates(registered_discoveries(), hosts, clock, kind, token, options);
  if (!candidates) co_return candidates.take_error();
  co_return candidates_json(*candidates);
}
