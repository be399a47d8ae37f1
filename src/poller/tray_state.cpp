#include "poller/tray_state.hpp"

#include <cstddef>
#include <string>

TrayState tray_state(const std::vector<ServiceStatus>& statuses) {
  Level worst_level = Level::ok;
  std::size_t failing = 0;
  std::size_t warning = 0;
  for (const auto& status : statuses) {
    worst_level = worst(worst_level, status.level);
    failing += status.level == Level::fail ? 1 : 0;
    warning += status.level == Level::warn ? 1 : 0;
  }
  TrayState state;
  state.icon = worst_level == Level::fail   ? TrayIcon::failing
               : worst_level == Level::warn ? TrayIcon::warning
                                            : TrayIcon::normal;
  state.tooltip = "quorvel: " + std::to_string(failing) + " failing, " + std::to_string(warning) + " warning";
  if (failing > 0) state.title = std::to_string(failing);
  return state;
}
