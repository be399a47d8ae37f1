#pragma once
// Reading an item's or an account's settings. Present text is a JSON string with at least
// one character that is not white space; it is handed out as stored, untrimmed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "config/model.hpp"

// Present text, else "{key} is missing".
Result<std::string> require_setting(const Settings& settings, std::string_view key);
// Present text, else none.
std::optional<std::string> setting_str(const Settings& settings, std::string_view key);
// A JSON number holding a non-negative whole number, else none.
std::optional<std::uint64_t> setting_u64(const Settings& settings, std::string_view key);
