#pragma once
#include <algorithm>
#include <cstdint>
#include <string_view>

// Severity of a status; worse is greater, so the worst of several is their maximum.
enum class Level : std::uint8_t { ok = 0, running = 1, unknown = 2, warn = 3, fail = 4 };

constexpr std::string_view level_word(Level level) {
  constexpr std::string_view words[] = {"ok", "running", "unknown", "warn", "fail"};
  return words[static_cast<int>(level)];
}

constexpr Level worst(Level a, Level b) { return std::max(a, b); }
