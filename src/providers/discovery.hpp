#pragma once
// The discover frame: what a pasted token can see at a provider, before any account
// exists. The frame trims the token, builds a client, reads the connect-form options its
// kind's row names and runs the provider's discovery, whose candidates it replies
// unchanged. It reads neither the configuration nor the credential store.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/json.hpp"
#include "providers/remote.hpp"

struct Candidate {
  // What the token reaches (an organization, a workspace…); empty when there is nothing
  // to choose.
  std::string key;
  std::string name;
};

// The reply: a JSON array of {key, name} in that key order.
std::string candidates_json(const std::vector<Candidate>& candidates);

using Candidates = Result<std::vector<Candidate>>;

// A provider's discovery. It answers all its candidates, in the provider's order, or one
// error text, never part of a list; it sorts, filters and de-duplicates nothing.
using FindCandidates = asio::awaitable<Candidates> (*)(const RemoteContext&, const RemoteInput&);

struct DiscoveryEntry {
  std::string_view kind;
  // Connect-form options read before the discovery runs, in this order.
  std::vector<std::string_view> required;
  FindCandidates find;
};

// The option's text as sent, or "Fill in {key} first" when there are no options or the
// value is missing, not text, or blank.
Result<std::string> require_option(const json& options, std::string_view key);

// The candidates the token can see, by `table`. `options` is the connect form's object;
// null stands for none.
asio::awaitable<Candidates> discover_candidates(std::span<const DiscoveryEntry> table, const ProviderHosts& hosts,
                                                const Clock& clock, const std::string& kind,
                                                const std::string& token, const json& options);

// The discover command: the JSON text of the candidates, or the error text.
asio::awaitable<Result<std::string>> discover_reply(const ProviderHosts& hosts, const Clock& clock, std::string kind,
                                                    std::string token, json options);
