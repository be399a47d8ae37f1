#pragma once
// The discoveries: what a pasted token can see at a provider of each kind, before any
// account exists. The discover command (commands/remote_commands) picks the row by kind
// and runs it.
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
