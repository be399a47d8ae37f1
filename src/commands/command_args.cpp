/*
 * Each reader looks a key up in a command's JSON arguments. value_arg finds it, text_arg and
 * object_arg add a type check on top, and every failure is an invalid_args error that names the
 * key and the command.
 */
#include "commands/command_args.hpp"

#include "config/read_faults.hpp"

Error invalid_args(const CommandCall& call, std::string_view key, std::string_view reason) {
  return error("invalid args `" + std::string(key) + "` for command `" + std::string(call.command) +
               "`: " + std::string(reason));
}

Result<json> value_arg(const CommandCall& call, std::string_view key) {
  if (call.args.is_object()) {
    const auto it = call.args.find(key);
    if (it != call.args.end()) return *it;
  }
  return invalid_args(call, key, "command " + std::string(call.command) + " missing required key " + std::string(key));
}

Result<std::string> text_arg(const CommandCall& call, std::string_view key) {
  auto value = value_arg(call, key);
  if (!value) return value.take_error();
  if (!value->is_string()) return invalid_args(call, key, invalid_type(value->type_name(), expect::text));
  return value->get<std::string>();
}

Result<json> object_arg(const CommandCall& call, std::string_view key) {
  auto value = value_arg(call, key);
  // A missing key's error passes through unchanged; only a found value of the wrong type gets the
  // invalid_type text.
  if (value && !value->is_object()) return invalid_args(call, key, invalid_type(value->type_name(), expect::object));
  return value;
}

Result<json> optional_object_arg(const CommandCall& call, std::string_view key) {
  // Arguments that are not an object, or that lack the key or hold null, all give JSON null, so
  // only a present, non-null value is checked as an object.
  if (!call.args.is_object() || !call.args.contains(key) || call.args.at(key).is_null()) return json(nullptr);
  return object_arg(call, key);
}
