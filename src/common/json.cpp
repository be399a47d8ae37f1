#include "common/json.hpp"

#include <vector>

#include "common/text.hpp"

namespace {

// Deeper values are refused: copying or writing one recurses once per level, and a deep
// enough text would overflow the stack. Nothing real nests nearly this far.
constexpr std::size_t deepest_nesting = 256;

// Builds a DOM like nlohmann's own parser, refusing a member given twice.
class StrictBuilder final : public nlohmann::json_sax<json> {
 public:
  explicit StrictBuilder(json& root) : root_(root) {}

  bool null() override { return put(nullptr); }
  bool boolean(bool v) override { return put(v); }
  bool number_integer(number_integer_t v) override { return put(v); }
  bool number_unsigned(number_unsigned_t v) override { return put(v); }
  bool number_float(number_float_t v, const string_t&) override { return put(v); }
  bool string(string_t& v) override { return put(std::move(v)); }
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) override { return open(json::object()); }
  bool key(string_t& k) override {
    auto& object = *stack_.back();
    if (object.contains(k)) return fail("member \"" + k + "\" given twice");
    key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    return fail(e.what());
  }

  const std::string& fault() const { return fault_; }

 private:
  json* place(json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    auto& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    auto& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }
  bool put(json value) {
    place(std::move(value));
    return true;
  }
  bool open(json container) {
    if (stack_.size() >= deepest_nesting) return fail("JSON nested more than 256 levels deep");
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }
  bool fail(std::string text) {
    if (fault_.empty()) fault_ = std::move(text);
    return false;
  }

  json& root_;
  std::vector<json*> stack_;
  std::string key_;
  std::string fault_;
};

std::string describe(std::string_view key) { return "member \"" + std::string(key) + "\""; }

// The escape nlohmann writes for a byte, or none: non-ASCII and U+007F go as they are.
std::string_view json_escape(unsigned char byte, char (&scratch)[8]) {
  switch (byte) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default:
      if (byte >= 0x20) return {};
      static constexpr char hex[] = "0123456789abcdef";
      scratch[0] = '\\';
      scratch[1] = 'u';
      scratch[2] = '0';
      scratch[3] = '0';
      scratch[4] = hex[byte >> 4];
      scratch[5] = hex[byte & 0xF];
      return {scratch, 6};
  }
}

}  // namespace

Result<json> parse_strict(std::string_view text) {
  json root;
  StrictBuilder builder(root);
  const bool ok = json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                                  /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) return error(builder.fault().empty() ? "unreadable JSON" : builder.fault());
  return root;
}

std::string to_compact_json(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string to_compact_json(const ordered_json& value) {
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

void append_json_text(std::string& out, std::string_view text) {
  if (!is_valid_utf8(text)) {
    out += to_compact_json(json(std::string(text)));
    return;
  }
  out += '"';
  std::size_t plain_from = 0;
  char scratch[8];
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string_view escape = json_escape(static_cast<unsigned char>(text[i]), scratch);
    if (escape.empty()) continue;
    out.append(text, plain_from, i - plain_from);
    out += escape;
    plain_from = i + 1;
  }
  out.append(text, plain_from);
  out += '"';
}

void append_compact_json(std::string& out, const json& value) {
  if (const auto* text = value.get_ptr<const std::string*>()) {
    append_json_text(out, *text);
  } else {
    out += to_compact_json(value);
  }
}

void append_json_text_or_null(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    append_json_text(out, *text);
  } else {
    out += "null";
  }
}

namespace field {

const json& object(const json& value) {
  if (!value.is_object()) throw JsonFault("expected an object");
  return value;
}

const json& array(const json& value) {
  if (!value.is_array()) throw JsonFault("expected an array");
  return value;
}

const json& required(const json& obj, std::string_view key) {
  const auto* found = optional(obj, key);
  if (found == nullptr) throw JsonFault(describe(key) + " is missing");
  return *found;
}

const json* optional(const json& obj, std::string_view key) {
  object(obj);
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string as_text(const json& value, std::string_view what) {
  if (!value.is_string()) throw JsonFault(describe(what) + " is not a string");
  return value.get<std::string>();
}

std::uint64_t as_u64(const json& value, std::string_view what) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  throw JsonFault(describe(what) + " is not a non-negative whole number");
}

std::int64_t as_i64(const json& value, std::string_view what) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= INT64_MAX)
    return static_cast<std::int64_t>(value.get<std::uint64_t>());
  throw JsonFault(describe(what) + " is not a whole number");
}

std::string text(const json& obj, std::string_view key) { return as_text(required(obj, key), key); }

std::optional<std::string> opt_text(const json& obj, std::string_view key) {
  const auto* v = optional(obj, key);
  if (v == nullptr) return std::nullopt;
  return as_text(*v, key);
}

bool boolean(const json& obj, std::string_view key) {
  const auto& v = required(obj, key);
  if (!v.is_boolean()) throw JsonFault(describe(key) + " is not a boolean");
  return v.get<bool>();
}

std::optional<bool> opt_boolean(const json& obj, std::string_view key) {
  if (optional(obj, key) == nullptr) return std::nullopt;
  return boolean(obj, key);
}

bool boolean_or(const json& obj, std::string_view key, bool absent) {
  const auto it = object(obj).find(key);
  if (it == obj.end()) return absent;
  if (!it->is_boolean()) throw JsonFault(describe(key) + " is not a boolean");
  return it->get<bool>();
}

std::uint64_t u64(const json& obj, std::string_view key) { return as_u64(required(obj, key), key); }

std::optional<std::uint64_t> opt_u64(const json& obj, std::string_view key) {
  const auto* v = optional(obj, key);
  if (v == nullptr) return std::nullopt;
  return as_u64(*v, key);
}

std::int64_t i64(const json& obj, std::string_view key) { return as_i64(required(obj, key), key); }

std::uint8_t u8(const json& obj, std::string_view key) {
  const auto v = u64(obj, key);
  if (v > 255) throw JsonFault(describe(key) + " is larger than 255");
  return static_cast<std::uint8_t>(v);
}

double number(const json& obj, std::string_view key) {
  const auto& v = required(obj, key);
  if (!v.is_number()) throw JsonFault(describe(key) + " is not a number");
  return v.get<double>();
}

std::optional<double> opt_number(const json& obj, std::string_view key) {
  if (optional(obj, key) == nullptr) return std::nullopt;
  return number(obj, key);
}

}  // namespace field
