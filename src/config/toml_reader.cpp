#include "config/toml_reader.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include <toml++/toml.h>

#include "common/text.hpp"
#include "config/read_faults.hpp"
#include "config/toml_limits.hpp"

namespace {

// A fault of shape, at the value that has it (or at the nearest enclosing key).
struct Fault {
  std::string text;
  toml::source_position where;
};

toml::source_position position_of(const toml::node& node, toml::source_position fallback) {
  const auto& begin = node.source().begin;
  return begin ? begin : fallback;
}

std::string two_digits(unsigned value) {
  char out[8];
  std::snprintf(out, sizeof out, "%02u", value % 100);
  return out;
}

std::string date_text(const toml::date& date) {
  char out[16];
  std::snprintf(out, sizeof out, "%04u-", static_cast<unsigned>(date.year));
  return out + two_digits(date.month) + "-" + two_digits(date.day);
}

std::string time_text(const toml::time& time) {
  auto text = two_digits(time.hour) + ":" + two_digits(time.minute) + ":" + two_digits(time.second);
  if (time.nanosecond != 0) {
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, ".%09u", static_cast<unsigned>(time.nanosecond % 1000000000u));
    std::string digits = fraction;
    digits.erase(digits.find_last_not_of('0') + 1);
    text += digits;
  }
  return text;
}

std::string offset_text(const toml::time_offset& offset) {
  if (offset.minutes == 0) return "Z";
  const int minutes = offset.minutes < 0 ? -offset.minutes : offset.minutes;
  return (offset.minutes < 0 ? "-" : "+") + two_digits(minutes / 60) + ":" + two_digits(minutes % 60);
}

// A date-time keeps its TOML text inside an object of one marked member, so it survives a
// round trip through the JSON form.
json date_time_json(std::string text) { return json{{"$__toml_private_datetime", std::move(text)}}; }

json to_json(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string: return *node.value<std::string>();
    case toml::node_type::integer: return *node.value<std::int64_t>();
    case toml::node_type::floating_point: {
      const double number = *node.value<double>();
      return std::isfinite(number) ? json(number) : json(nullptr);
    }
    case toml::node_type::boolean: return *node.value<bool>();
    case toml::node_type::date: return date_time_json(date_text(*node.value<toml::date>()));
    case toml::node_type::time: return date_time_json(time_text(*node.value<toml::time>()));
    case toml::node_type::date_time: {
      const auto value = *node.value<toml::date_time>();
      auto text = date_text(value.date) + "T" + time_text(value.time);
      if (value.offset) text += offset_text(*value.offset);
      return date_time_json(std::move(text));
    }
    case toml::node_type::array: {
      auto out = json::array();
      for (const auto& element : *node.as_array()) out.push_back(to_json(element));
      return out;
    }
    case toml::node_type::table: {
      auto out = json::object();
      for (const auto& [key, value] : *node.as_table()) out[std::string(key.str())] = to_json(value);
      return out;
    }
    default: return nullptr;
  }
}

std::string describe(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string: return "string " + to_compact_json(json(*node.value<std::string>()));
    case toml::node_type::integer: return "integer `" + std::to_string(*node.value<std::int64_t>()) + "`";
    case toml::node_type::floating_point: return "floating point `" + json(*node.value<double>()).dump() + "`";
    case toml::node_type::boolean: return *node.value<bool>() ? "boolean `true`" : "boolean `false`";
    case toml::node_type::array: return "array";
    case toml::node_type::table: return "table";
    default: return "date-time";
  }
}

struct Entry {
  std::string_view key;
  const toml::node* node;
  toml::source_position where;
};

// A table's entries in the order they stand in the file (the table itself sorts them by key).
std::vector<Entry> in_file_order(const toml::table& table, toml::source_position fallback) {
  std::vector<Entry> entries;
  for (const auto& [key, node] : table) {
    const auto& key_begin = key.source().begin;
    entries.push_back({key.str(), &node, key_begin ? key_begin : position_of(node, fallback)});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::pair(a.where.line, a.where.column) < std::pair(b.where.line, b.where.column);
  });
  return entries;
}

std::string text_at(const Entry& entry) {
  if (const auto text = entry.node->value_exact<std::string>()) return *text;
  throw Fault{invalid_type(describe(*entry.node), expect::text), position_of(*entry.node, entry.where)};
}

std::string required(std::optional<std::string>& slot, std::string_view name, toml::source_position where) {
  if (!slot) throw Fault{missing_field(name), where};
  return std::move(*slot);
}

const toml::table& table_element(const toml::node& node, std::string_view expected, toml::source_position where) {
  if (const auto* table = node.as_table()) return *table;
  throw Fault{invalid_type(describe(node), expected), where};
}

Account account_element(const toml::node& node, toml::source_position where) {
  const auto& table = table_element(node, expect::account, where);
  std::optional<std::string> id, name, kind;
  Account account;
  for (const auto& entry : in_file_order(table, where)) {
    if (entry.key == "id") id = text_at(entry);
    else if (entry.key == "name") name = text_at(entry);
    else if (entry.key == "kind") kind = text_at(entry);
    else account.settings.emplace(entry.key, to_json(*entry.node));
  }
  account.id = required(id, "id", where);
  account.name = required(name, "name", where);
  account.kind = required(kind, "kind", where);
  return account;
}

Project project_pair(const toml::array& pair, toml::source_position where) {
  if (pair.size() < 2) throw Fault{invalid_length(pair.size(), expect::project_pair), where};
  Project project;
  project.id = text_at({"", pair.get(0), where});
  project.name = text_at({"", pair.get(1), where});
  return project;
}

Project project_element(const toml::node& node, toml::source_position where) {
  if (const auto* pair = node.as_array()) return project_pair(*pair, where);
  const auto& table = table_element(node, expect::project, where);
  std::optional<std::string> id, name;
  for (const auto& entry : in_file_order(table, where)) {
    if (entry.key == "id") id = text_at(entry);
    else if (entry.key == "name") name = text_at(entry);
  }
  Project project;
  project.id = required(id, "id", where);
  project.name = required(name, "name", where);
  return project;
}

Service service_element(const toml::node& node, toml::source_position where) {
  const auto& table = table_element(node, expect::service, where);
  std::optional<std::string> name, project, kind;
  Service service;
  for (const auto& entry : in_file_order(table, where)) {
    if (entry.key == "name") name = text_at(entry);
    else if (entry.key == "project") project = text_at(entry);
    else if (entry.key == "kind") kind = text_at(entry);
    else if (entry.key == "account") service.account = text_at(entry);
    else service.settings.emplace(entry.key, to_json(*entry.node));
  }
  service.name = required(name, "name", where);
  service.project = required(project, "project", where);
  service.kind = required(kind, "kind", where);
  return service;
}

template <class Element>
std::vector<Element> list_at(const Entry& entry, Element (*element)(const toml::node&, toml::source_position)) {
  const auto* array = entry.node->as_array();
  if (array == nullptr)
    throw Fault{invalid_type(describe(*entry.node), expect::sequence), position_of(*entry.node, entry.where)};
  std::vector<Element> list;
  list.reserve(array->size());
  for (const auto& item : *array) list.push_back(element(item, position_of(item, entry.where)));
  return list;
}

std::uint64_t interval_at(const Entry& entry) {
  const auto where = position_of(*entry.node, entry.where);
  const auto number = entry.node->value_exact<std::int64_t>();
  if (!number) throw Fault{invalid_type(describe(*entry.node), expect::u64), where};
  if (*number < 0) throw Fault{invalid_value(describe(*entry.node), expect::u64), where};
  return static_cast<std::uint64_t>(*number);
}

bool notifications_at(const Entry& entry) {
  if (const auto flag = entry.node->value_exact<bool>()) return *flag;
  throw Fault{invalid_type(describe(*entry.node), expect::boolean), position_of(*entry.node, entry.where)};
}

Config config_of(const toml::table& document) {
  Config config;
  for (const auto& entry : in_file_order(document, {1, 1})) {
    if (entry.key == "interval_secs") config.interval_secs = interval_at(entry);
    else if (entry.key == "notifications") config.notifications = notifications_at(entry);
    else if (entry.key == "account") config.account = list_at(entry, account_element);
    else if (entry.key == "project") config.project = list_at(entry, project_element);
    else if (entry.key == "service") config.service = list_at(entry, service_element);
  }
  return config;
}

std::string_view line_of(std::string_view text, std::size_t number) {
  for (std::size_t line = 1; line < number; ++line) {
    const auto lf = text.find('\n');
    if (lf == std::string_view::npos) return {};
    text.remove_prefix(lf + 1);
  }
  text = text.substr(0, text.find('\n'));
  if (text.ends_with('\r')) text.remove_suffix(1);
  return text;
}

// White space that puts a caret under the given column (counted in characters) of `line`.
std::string caret_indent(std::string_view line, std::size_t column) {
  std::string indent;
  for (std::size_t i = 0; i < line.size() && column > 1; ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if ((byte & 0xC0) == 0x80) continue;
    indent += byte == '\t' ? '\t' : ' ';
    --column;
  }
  return indent + std::string(column > 1 ? column - 1 : 0, ' ');
}

// The byte offset past the first `count` characters of UTF-8 text (or its size).
std::size_t offset_after(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    if (count == 0) break;
    --count;
  }
  return at;
}

// The part of a long line a report shows: a window of characters around the column, marked
// with "…" where it was cut, and the column within it.
struct Excerpt {
  std::string text;
  std::size_t column;
};

constexpr std::size_t excerpt_chars = 120;

Excerpt excerpt(std::string_view line, std::size_t column) {
  if (line.size() <= excerpt_chars) return {std::string(line), column};
  const std::size_t skipped = column > excerpt_chars / 2 ? column - excerpt_chars / 2 : 0;
  const auto begin = offset_after(line, skipped);
  const auto end = begin + offset_after(line.substr(begin), excerpt_chars);
  Excerpt shown{skipped > 0 ? "\u2026" : "", column - skipped + (skipped > 0 ? 1 : 0)};
  shown.text += line.substr(begin, end - begin);
  if (end < line.size()) shown.text += "\u2026";
  return shown;
}

std::string report(std::string_view path, std::string_view text, std::string_view fault, std::size_t line_number,
                   std::size_t column) {
  const auto line = excerpt(line_of(text, line_number), column);
  return std::string(path) + ": line " + std::to_string(line_number) + ", column " + std::to_string(column) + ": " +
         std::string(fault) + "\n  " + line.text + "\n  " + caret_indent(line.text, line.column) + "^";
}

std::string report(std::string_view path, std::string_view text, std::string_view fault, toml::source_position at) {
  return report(path, text, fault, at.line, at.column);
}

}  // namespace

Result<Config> parse_config_text(std::string_view bytes, std::string_view path) {
  if (bytes.size() > max_config_bytes) return error(larger_than_limit(path));
  if (!is_valid_utf8(bytes)) return error("stream did not contain valid UTF-8");
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (const auto deep = too_deep(bytes))
    return error(report(path, bytes, "nested deeper than " + std::to_string(max_toml_depth) + " levels", deep->line,
                        deep->column));
  try {
    const auto document = toml::parse(bytes);
    return config_of(document);
  } catch (const toml::parse_error& fault) {
    return error(report(path, bytes, fault.description(), fault.source().begin));
  } catch (const Fault& fault) {
    return error(report(path, bytes, fault.text, fault.where));
  }
}
