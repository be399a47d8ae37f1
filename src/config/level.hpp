#pragma once
#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

// Severity of a status; worse is greater, so the worst of several is their maximum.
enum class Level : std::uint8_t { ok = 0, running = 1, unknown = 2, warn = 3, fail = 4 };

constexpr std::string_view level_word(Level level) {
  constexpr std::string_view words[] = {"ok", "running", "unknown", "warn", "fail"};
  return words[static_cast<int>(level)];
}

constexpr Level worst(Level a, Level b) { return std::max(a, b); }

// One row of a provider's table from its state words to levels.
struct WordLevel {
  std::string_view word;
  Level level;
};

// The level of a state word, compared exactly; a word the table lacks is unknown.
constexpr Level level_by_word(std::span<const WordLevel> table, std::string_view word) {
  for (const auto& row : table)
    if (row.word == word) return row.level;
  return Level::unknown;
}
