#include "poller/reuse.hpp"

#include "providers/registry.hpp"

std::uint64_t reuse_period(std::string_view kind, Level cached) {
  const auto* provider = find_descriptor(kind);
  if (provider == nullptr) return 0;
  return cached == Level::ok ? provider->reuse.when_ok : provider->reuse.otherwise;
}

std::optional<TimedOutcome> reusable(const ResultCache& cache, const std::string& id, std::string_view kind,
                                     std::uint64_t now) {
  const auto it = cache.find(id);
  if (it == cache.end()) return std::nullopt;
  const TimedOutcome& entry = it->second;
  // A clock set back makes an entry look younger, never negative in age.
  const std::uint64_t age = entry.checked_at > now ? 0 : now - entry.checked_at;
  if (age < reuse_period(kind, entry.outcome.level)) return entry;
  return std::nullopt;
}
