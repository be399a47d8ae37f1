#include "config/toml_writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "config/toml_limits.hpp"

namespace {

struct Unwritable {
  std::string text;
};

constexpr auto largest_integer = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// A basic string. TOML refuses raw control characters, U+007F included.
std::string toml_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04X", byte);
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string key_text(std::string_view key) {
  const bool bare = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
  return bare ? std::string(key) : toml_string(key);
}

std::string unsigned_text(std::uint64_t number) {
  if (number > largest_integer) throw Unwritable{"out-of-range value for u64 type"};
  return std::to_string(number);
}

std::string float_text(double number) {
  if (std::isnan(number)) return "nan";
  if (std::isinf(number)) return number < 0 ? "-inf" : "inf";
  return json(number).dump();
}

bool is_table(const json& value) { return value.is_object(); }

bool is_table_array(const json& value) {
  return value.is_array() && !value.empty() &&
         std::all_of(value.begin(), value.end(), [](const json& e) { return e.is_object(); });
}

std::string inline_value(const json& value);

std::string inline_table(const json& object) {
  if (object.empty()) return "{}";
  std::string out = "{ ";
  bool first = true;
  for (const auto& [key, member] : object.items()) {
    out += (first ? "" : ", ") + key_text(key) + " = " + inline_value(member);
    first = false;
  }
  return out + " }";
}

std::string inline_value(const json& value) {
  switch (value.type()) {
    case json::value_t::string: return toml_string(value.get_ref<const std::string&>());
    case json::value_t::boolean: return value.get<bool>() ? "true" : "false";
    case json::value_t::number_integer: return std::to_string(value.get<std::int64_t>());
    case json::value_t::number_unsigned: return unsigned_text(value.get<std::uint64_t>());
    case json::value_t::number_float: return float_text(value.get<double>());
    case json::value_t::array: {
      std::string out = "[";
      for (std::size_t i = 0; i < value.size(); ++i) out += (i == 0 ? "" : ", ") + inline_value(value[i]);
      return out + "]";
    }
    case json::value_t::object: return inline_table(value);
    default: throw Unwritable{"unsupported unit type"};
  }
}

// The members of an object as key lines, then the sub-tables of the members that are objects
// or arrays of objects, each under its own header.
void write_members(std::string& out, const std::string& path, const json& members) {
  for (const auto& [key, value] : members.items())
    if (!is_table(value) && !is_table_array(value)) out += key_text(key) + " = " + inline_value(value) + "\n";
  for (const auto& [key, value] : members.items()) {
    const auto sub_path = path + "." + key_text(key);
    if (is_table(value)) {
      out += "\n[" + sub_path + "]\n";
      write_members(out, sub_path, value);
    } else if (is_table_array(value)) {
      for (const auto& element : value) {
        out += "\n[[" + sub_path + "]]\n";
        write_members(out, sub_path, element);
      }
    }
  }
}

void key_line(std::string& out, std::string_view key, const std::string& value_text) {
  out += std::string(key) + " = " + value_text + "\n";
}

void write_account(std::string& out, const Account& account) {
  out += "\n[[account]]\n";
  key_line(out, "id", toml_string(account.id));
  key_line(out, "name", toml_string(account.name));
  key_line(out, "kind", toml_string(account.kind));
  write_members(out, "account", json(account.settings));
}

void write_project(std::string& out, const Project& project) {
  out += "\n[[project]]\n";
  key_line(out, "id", toml_string(project.id));
  key_line(out, "name", toml_string(project.name));
}

void write_service(std::string& out, const Service& service) {
  out += "\n[[service]]\n";
  key_line(out, "name", toml_string(service.name));
  key_line(out, "project", toml_string(service.project));
  key_line(out, "kind", toml_string(service.kind));
  if (service.account) key_line(out, "account", toml_string(*service.account));
  write_members(out, "service", json(service.settings));
}

}  // namespace

Result<std::string> config_to_toml(const Config& config) {
  try {
    std::string out(config_file_header);
    key_line(out, "interval_secs", unsigned_text(config.interval_secs));
    key_line(out, "notifications", config.notifications ? "true" : "false");
    if (config.account.empty()) key_line(out, "account", "[]");
    if (config.project.empty()) key_line(out, "project", "[]");
    if (config.service.empty()) key_line(out, "service", "[]");
    for (const auto& account : config.account) write_account(out, account);
    for (const auto& project : config.project) write_project(out, project);
    for (const auto& service : config.service) write_service(out, service);
    // What the reader would refuse is not written.
    if (too_deep(out))
      return error("the configuration is nested deeper than " + std::to_string(max_toml_depth) + " levels");
    return out;
  } catch (Unwritable& fault) {
    return error(std::move(fault.text));
  }
}
