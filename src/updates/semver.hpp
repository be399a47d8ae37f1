#pragma once
// Semantic versions (MAJOR.MINOR.PATCH[-pre-release][+build]) and their precedence.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  // Dot-separated pre-release identifiers; empty for a release. Build metadata is
  // dropped: it takes no part in precedence.
  std::vector<std::string> pre;
};

std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: numbers in order, then a pre-release below its release, then the
// pre-release identifiers one by one (numeric below alphanumeric, a shorter list first).
std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);
