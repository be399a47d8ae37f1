#pragma once
// Bounds on a TOML text, checked before the TOML library parses it: the library recurses once
// per level of a dotted key or a table header, so a hand-made file of many thousand levels
// would overflow the stack on every start; and a file of gigabytes would fill the memory.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Far above any real configuration, which is a few kilobytes.
inline constexpr std::size_t max_config_bytes = std::size_t{4} << 20;

// The refusal of a file above that size.
inline std::string larger_than_limit(std::string_view path) {
  return std::string(path) + ": the file is larger than " + std::to_string(max_config_bytes >> 20) + " MiB";
}

// Deeper than any real configuration (which nests four or five levels), and so shallow that
// the library's recursion is harmless even where every level is an array of tables (an
// array holding a table, two levels for one counted). The writer's own form of a text never
// counts deeper than the text it was read from, so whatever reads also writes back.
inline constexpr std::size_t max_toml_depth = 64;

// Line and column (both from 1, the column in characters) of a place in a text.
struct TextPosition {
  std::size_t line;
  std::size_t column;
};

// Where `text` first nests deeper than `limit` levels (table header parts, dotted key parts,
// arrays and inline tables taken together), or none when it stays within.
std::optional<TextPosition> too_deep(std::string_view text, std::size_t limit = max_toml_depth);
