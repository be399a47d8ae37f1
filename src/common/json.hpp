#pragma once
// JSON reading and writing shared by the whole core.
//
// Replies from providers are read strictly: one value followed only by white space, and
// a member given twice makes the text unreadable (nlohmann would silently keep the last).
// Records are then read with the field readers below, which throw JsonFault; decode()
// turns a fault into an error text. That text names the fault for debugging; callers
// show their own "unexpected … response" text instead.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

Result<json> parse_strict(std::string_view text);

// Compact JSON: no white space, keys in the object's own order, invalid UTF-8 replaced
// rather than thrown on (outside texts may hold anything).
std::string to_compact_json(const json& value);
std::string to_compact_json(const ordered_json& value);
// A text, or null when there is none: how records write their optional texts.
ordered_json text_or_null(const std::optional<std::string>& text);
// Appends `text` as to_compact_json writes a string, without building a JSON value: for
// records written field by field.
void append_json_text(std::string& out, std::string_view text);
void append_json_text_or_null(std::string& out, const std::optional<std::string>& text);
// Appends `value` as to_compact_json writes it; a string goes through append_json_text.
void append_compact_json(std::string& out, const json& value);

struct JsonFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

namespace field {

// The value itself must be an object / array.
const json& object(const json& value);
const json& array(const json& value);

// A member that must be present and not null.
const json& required(const json& object, std::string_view key);
// A member that may be missing or null (nullptr then).
const json* optional(const json& object, std::string_view key);

std::string text(const json& object, std::string_view key);
std::optional<std::string> opt_text(const json& object, std::string_view key);
bool boolean(const json& object, std::string_view key);
std::optional<bool> opt_boolean(const json& object, std::string_view key);
// A boolean with a default for an absent member; a null in its place is refused.
bool boolean_or(const json& object, std::string_view key, bool absent);
// Whole numbers: a fraction or an exponent form that parsed as a float is refused.
std::uint64_t u64(const json& object, std::string_view key);
std::optional<std::uint64_t> opt_u64(const json& object, std::string_view key);
std::int64_t i64(const json& object, std::string_view key);
std::uint8_t u8(const json& object, std::string_view key);
double number(const json& object, std::string_view key);
std::optional<double> opt_number(const json& object, std::string_view key);

// Conversions of a value already in hand.
std::string as_text(const json& value, std::string_view what);
std::uint64_t as_u64(const json& value, std::string_view what);
std::int64_t as_i64(const json& value, std::string_view what);

}  // namespace field

// Reads text strictly and hands the value to `read`, which builds a record with the
// field readers; any fault gives an error text.
template <class Read>
auto decode(std::string_view text, Read&& read) -> Result<decltype(read(std::declval<const json&>()))> {
  auto parsed = parse_strict(text);
  if (!parsed) return parsed.take_error();
  try {
    return read(*parsed);
  } catch (const JsonFault& fault) {
    return error(fault.what());
  }
}
