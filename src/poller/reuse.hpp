#pragma once
// Reusing a recent result instead of checking again: the slow-changing kinds (expiry
// dates, app-store reviews, mail delivery) are not asked every cycle.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "config/level.hpp"
#include "providers/check.hpp"

// One item's result in one cycle, as the cycle yields it and the cache keeps it.
struct TimedOutcome {
  CheckOutcome outcome;
  // Unix seconds at which the result was produced.
  std::uint64_t checked_at = 0;
};

// Keyed by status id; holds only the items of the last cycle that ran the checks.
using ResultCache = std::unordered_map<std::string, TimedOutcome>;

// Seconds a cached result of `kind` at `cached` may stand in for a check; 0 = never.
std::uint64_t reuse_period(std::string_view kind, Level cached);

// The cached result to use in place of a check at `now`, if it is young enough.
std::optional<TimedOutcome> reusable(const ResultCache& cache, const std::string& id, std::string_view kind,
                                     std::uint64_t now);
