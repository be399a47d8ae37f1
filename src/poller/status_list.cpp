#include "poller/status_list.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>

namespace {

std::optional<std::string> project_name(const Config& config, const std::string& project_id) {
  for (const auto& project : config.project) {
    if (project.id == project_id) return project.name;
  }
  return std::nullopt;
}

std::size_t project_rank(const Config& config, const std::optional<std::string>& name) {
  if (name) {
    for (std::size_t i = 0; i < config.project.size(); ++i) {
      if (config.project[i].name == *name) return i;
    }
  }
  return std::numeric_limits<std::size_t>::max();
}

}  // namespace

std::vector<ServiceStatus> build_statuses(const Config& config, const std::vector<std::string>& ids,
                                          const std::vector<TimedOutcome>& results) {
  std::vector<ServiceStatus> statuses;
  statuses.reserve(config.service.size());
  for (std::size_t i = 0; i < config.service.size(); ++i) {
    const Service& service = config.service[i];
    const TimedOutcome& result = results[i];
    const Account* account = find_account(config, service);
    statuses.push_back(ServiceStatus{
        .id = ids[i],
        .name = service.name,
        .project = project_name(config, service.project),
        .account = account ? std::optional(account->name) : std::nullopt,
        .level = result.outcome.level,
        .detail = result.outcome.detail,
        .url = result.outcome.url,
        .checked_at = result.checked_at,
    });
  }
  std::stable_sort(statuses.begin(), statuses.end(), [&](const ServiceStatus& a, const ServiceStatus& b) {
    return project_rank(config, a.project) < project_rank(config, b.project);
  });
  return statuses;
}

ServiceStatus config_error_status(const std::string& error_text) {
  return ServiceStatus{
      .id = "config",
      .name = "services.toml",
      .project = std::nullopt,
      .account = std::nullopt,
      .level = Level::warn,
      .detail = error_text,
      .url = std::nullopt,
      .checked_at = 0,
  };
}
