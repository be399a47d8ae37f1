#include "poller/reuse.hpp"

#include <array>

namespace {

struct Period {
  std::string_view kind;
  std::uint64_t when_ok;
  std::uint64_t otherwise;
};

constexpr std::array periods{
    Period{"tls", 3600, 300},       Period{"domain", 21600, 300},   Period{"eas", 300, 300},
    Period{"resend", 300, 300},     Period{"appstore", 300, 300},   Period{"postmark", 300, 300},
    Period{"googleplay", 300, 300},
};

}  // namespace

std::uint64_t reuse_period(std::string_view kind, Level cached) {
  for (const auto& period : periods) {
    if (period.kind == kind) return cached == Level::ok ? period.when_ok : period.otherwise;
  }
  return 0;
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
