#pragma once
// What the page shows for one watched item, and the ids that name items across cycles.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/level.hpp"
#include "config/model.hpp"

struct ServiceStatus {
  std::string id;
  std::string name;
  std::optional<std::string> project;
  std::optional<std::string> account;
  Level level = Level::unknown;
  std::string detail;
  std::optional<std::string> url;
  std::uint64_t checked_at = 0;
};

// Removes the map's own null entries; nulls inside array or object values stay.
void drop_null_settings(Settings& settings);

std::string status_id(const Service& service);
std::vector<std::string> status_ids(const std::vector<Service>& services);
std::string statuses_to_json(const std::vector<ServiceStatus>& statuses);
