#include "config/status.hpp"

#include <algorithm>
#include <cstddef>
#include <unordered_map>

void drop_null_settings(Settings& settings) {
  std::erase_if(settings, [](const auto& entry) { return entry.second.is_null(); });
}

std::string status_id(const Service& service) {
  // The settings as compact JSON, null ones left out, written straight from the map (whose
  // keys are already in byte order) rather than through a copy of it.
  std::string id;
  id.append(service.kind).append(1, ':').append(service.account.value_or("")).append(":{");
  bool first = true;
  for (const auto& [key, value] : service.settings) {
    if (value.is_null()) continue;
    if (!first) id += ',';
    first = false;
    append_json_text(id, key);
    id += ':';
    append_compact_json(id, value);
  }
  id += '}';
  return id;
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
  // About what a status with a short detail and an address takes: one allocation, not a dozen.
  constexpr std::size_t typical_bytes = 192;
  std::string out = "[";
  out.reserve(statuses.size() * typical_bytes + 2);
  for (const auto& status : statuses) {
    if (out.size() > 1) out += ',';
    out += "{\"id\":";
    append_json_text(out, status.id);
    out += ",\"name\":";
    append_json_text(out, status.name);
    out += ",\"project\":";
    append_json_text_or_null(out, status.project);
    out += ",\"account\":";
    append_json_text_or_null(out, status.account);
    out += ",\"level\":\"";
    out += level_word(status.level);
    out += "\",\"detail\":";
    append_json_text(out, status.detail);
    out += ",\"url\":";
    append_json_text_or_null(out, status.url);
    out += ",\"checked_at\":";
    out += std::to_string(status.checked_at);
    out += '}';
  }
  out += ']';
  return out;
}
