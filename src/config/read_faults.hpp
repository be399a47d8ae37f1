#pragma once
// The wording shared by both configuration readers (the TOML file and the page's JSON), so a
// fault reads the same whichever way the configuration came in.
#include <cstddef>
#include <string>
#include <string_view>

inline std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

inline std::string invalid_type(std::string_view found, std::string_view expected) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

inline std::string invalid_value(std::string_view found, std::string_view expected) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

inline std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

// What the readers expect, by name.
namespace expect {
inline constexpr std::string_view u64 = "u64";
inline constexpr std::string_view boolean = "a boolean";
inline constexpr std::string_view text = "a string";
inline constexpr std::string_view object = "an object";
inline constexpr std::string_view sequence = "a sequence";
inline constexpr std::string_view config = "struct Config";
inline constexpr std::string_view account = "struct Account";
inline constexpr std::string_view project = "struct Project";
inline constexpr std::string_view project_pair = "struct Project with 2 elements";
inline constexpr std::string_view fewer = "fewer elements in array";
inline constexpr std::string_view service = "struct Service";
}  // namespace expect
