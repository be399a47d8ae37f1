#include "config/status.hpp"

#include <algorithm>
#include <cstddef>
#include <unordered_map>

void drop_null_settings(Settings& settings) {
  std::erase_if(settings, [](const auto& entry) { return entry.second.is_null(); });
}

std::string status_id(const Service& service) {
  // Built straight from the settings, null ones left out, without copying the map first.
  json settings = json::object();
  for (const auto& [key, value] : service.settings) {
    if (!value.is_null()) settings.emplace(key, value);
  }
  return service.kind + ":" + service.account.value_or("") + ":" + to_compact_json(settings);
}

std::vector<std::string> status_ids(const std::vector<Service>& services) {
  // How often each base id was seen so far: one look-up per item, not a scan of all earlier ones.
  std::unordered_map<std::string, std::size_t> seen;
  std::vector<std::string> ids;
  ids.reserve(services.size());
  for (const auto& service : services) {
    auto base = status_id(service);
    const std::size_t earlier = seen[base]++;
    ids.push_back(earlier == 0 ? std::move(base) : base + "#" + std::to_string(earlier));
  }
  return ids;
}

std::string statuses_to_json(const std::vector<ServiceStatus>& statuses) {
  auto list = ordered_json::array();
  for (const auto& status : statuses) {
    ordered_json record;
    record["id"] = status.id;
    record["name"] = status.name;
    record["project"] = text_or_null(status.project);
    record["account"] = text_or_null(status.account);
    record["level"] = std::string(level_word(status.level));
    record["detail"] = status.detail;
    record["url"] = text_or_null(status.url);
    record["checked_at"] = status.checked_at;
    list.push_back(std::move(record));
  }
  return to_compact_json(list);
}
