#include "config/json_form.hpp"

#include <cstdint>
#include <optional>

#include "config/read_faults.hpp"

namespace {

struct Fault {
  std::string text;
};

// The value as a fault text shows it.
std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean `" + value.dump() + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case json::value_t::string: return "string " + to_compact_json(value);
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

std::string text_value(const json& value) {
  if (!value.is_string()) throw Fault{invalid_type(describe(value), expect::text)};
  return value.get<std::string>();
}

std::string required(std::optional<std::string>& slot, std::string_view name) {
  if (!slot) throw Fault{missing_field(name)};
  return std::move(*slot);
}

std::uint64_t interval_value(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number >= 0) return static_cast<std::uint64_t>(number);
    throw Fault{invalid_value(describe(value), expect::u64)};
  }
  throw Fault{invalid_type(describe(value), expect::u64)};
}

bool boolean_value(const json& value) {
  if (!value.is_boolean()) throw Fault{invalid_type(describe(value), expect::boolean)};
  return value.get<bool>();
}

Account account_value(const json& value) {
  if (!value.is_object()) throw Fault{invalid_type(describe(value), expect::account)};
  std::optional<std::string> id, name, kind;
  Account account;
  for (const auto& [key, member] : value.items()) {
    if (key == "id") id = text_value(member);
    else if (key == "name") name = text_value(member);
    else if (key == "kind") kind = text_value(member);
    else account.settings.emplace(key, member);
  }
  account.id = required(id, "id");
  account.name = required(name, "name");
  account.kind = required(kind, "kind");
  return account;
}

Project project_pair(const json& value) {
  if (value.size() < 2) throw Fault{invalid_length(value.size(), expect::project_pair)};
  if (value.size() > 2) throw Fault{invalid_length(value.size(), expect::fewer)};
  return Project{text_value(value[0]), text_value(value[1])};
}

Project project_value(const json& value) {
  if (value.is_array()) return project_pair(value);
  if (!value.is_object()) throw Fault{invalid_type(describe(value), expect::project)};
  std::optional<std::string> id, name;
  for (const auto& [key, member] : value.items()) {
    if (key == "id") id = text_value(member);
    else if (key == "name") name = text_value(member);
  }
  Project project;
  project.id = required(id, "id");
  project.name = required(name, "name");
  return project;
}

Service service_value(const json& value) {
  if (!value.is_object()) throw Fault{invalid_type(describe(value), expect::service)};
  std::optional<std::string> name, project, kind;
  Service service;
  for (const auto& [key, member] : value.items()) {
    if (key == "name") name = text_value(member);
    else if (key == "project") project = text_value(member);
    else if (key == "kind") kind = text_value(member);
    else if (key == "account") service.account = member.is_null() ? std::nullopt : std::optional(text_value(member));
    else service.settings.emplace(key, member);
  }
  service.name = required(name, "name");
  service.project = required(project, "project");
  service.kind = required(kind, "kind");
  return service;
}

template <class Element>
std::vector<Element> list_value(const json& value, Element (*element)(const json&)) {
  if (!value.is_array()) throw Fault{invalid_type(describe(value), expect::sequence)};
  std::vector<Element> list;
  list.reserve(value.size());
  for (const auto& item : value) list.push_back(element(item));
  return list;
}

void read_member(Config& config, std::string_view key, const json& member) {
  if (key == "interval_secs") config.interval_secs = interval_value(member);
  else if (key == "notifications") config.notifications = boolean_value(member);
  else if (key == "account") config.account = list_value(member, account_value);
  else if (key == "project") config.project = list_value(member, project_value);
  else if (key == "service") config.service = list_value(member, service_value);
}

Config config_value(const json& value) {
  static constexpr std::string_view positions[] = {"interval_secs", "notifications", "account", "project", "service"};
  Config config;
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) read_member(config, key, member);
  } else if (value.is_array()) {
    if (value.size() > std::size(positions)) throw Fault{invalid_length(value.size(), expect::fewer)};
    for (std::size_t i = 0; i < value.size(); ++i) read_member(config, positions[i], value[i]);
  } else {
    throw Fault{invalid_type(describe(value), expect::config)};
  }
  return config;
}

template <class Read>
auto reading(Read&& read) -> Result<decltype(read())> {
  try {
    return read();
  } catch (Fault& fault) {
    return error(std::move(fault.text));
  }
}

void put_settings(ordered_json& record, const Settings& settings) {
  for (const auto& [key, value] : settings) record[key] = ordered_json(value);
}

}  // namespace

Result<Config> config_from_json(const json& value) {
  return reading([&] { return config_value(value); });
}

Result<Account> account_from_json(const json& value) {
  return reading([&] { return account_value(value); });
}

Result<std::vector<Account>> read_accounts(const json& value) {
  return reading([&] { return list_value(value, account_value); });
}

Result<std::vector<Project>> read_projects(const json& value) {
  return reading([&] { return list_value(value, project_value); });
}

Result<std::vector<Service>> read_services(const json& value) {
  return reading([&] { return list_value(value, service_value); });
}

ordered_json config_to_json(const Config& config) {
  auto accounts = ordered_json::array();
  for (const auto& account : config.account) {
    ordered_json record{{"id", account.id}, {"name", account.name}, {"kind", account.kind}};
    put_settings(record, account.settings);
    accounts.push_back(std::move(record));
  }
  auto projects = ordered_json::array();
  for (const auto& project : config.project) projects.push_back({{"id", project.id}, {"name", project.name}});
  auto services = ordered_json::array();
  for (const auto& service : config.service) {
    ordered_json record{{"name", service.name}, {"project", service.project}, {"kind", service.kind}};
    if (service.account) record["account"] = *service.account;
    put_settings(record, service.settings);
    services.push_back(std::move(record));
  }
  ordered_json out;
  out["interval_secs"] = config.interval_secs;
  out["notifications"] = config.notifications;
  out["account"] = std::move(accounts);
  out["project"] = std::move(projects);
  out["service"] = std::move(services);
  return out;
}
