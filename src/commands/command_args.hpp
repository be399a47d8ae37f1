#pragma once
// Taking a command's arguments by key from the page's JSON object, with the texts the
// page shows when one is missing or of the wrong type.
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"

struct CommandCall {
  std::string_view command;
  // The page's argument object; anything else has no keys.
  const json& args;
};

// "invalid args `key` for command `command`: reason"
Error invalid_args(const CommandCall& call, std::string_view key, std::string_view reason);

// The value under `key`, which must be a JSON string.
Result<std::string> text_arg(const CommandCall& call, std::string_view key);
// The value under `key`, of any type; its reader decides.
Result<json> value_arg(const CommandCall& call, std::string_view key);
// The value under `key`, which must be a JSON object.
Result<json> object_arg(const CommandCall& call, std::string_view key);
// The same for an argument the page may leave out: missing or null gives null.
Result<json> optional_object_arg(const CommandCall& call, std::string_view key);
