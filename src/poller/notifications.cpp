#include "poller/notifications.hpp"

#include <string_view>
#include <unordered_set>

#include "common/text.hpp"

namespace {

Notification notification(const ServiceStatus& status, std::string_view what) {
  std::string body =
      status.project ? *status.project + std::string(middle_dot_separator) + status.detail : status.detail;
  return Notification{status.name + std::string(what), std::move(body)};
}

}  // namespace

std::vector<Notification> decide_notifications(NotifyState& state, const std::vector<ServiceStatus>& statuses) {
  const bool first_cycle = !state.first_cycle_done;
  state.first_cycle_done = true;

  std::unordered_set<std::string_view> listed;
  for (const auto& status : statuses) listed.insert(status.id);
  std::erase_if(state.fail_streaks, [&](const auto& entry) { return !listed.contains(entry.first); });
  std::erase_if(state.notified, [&](const std::string& id) { return !listed.contains(id); });

  std::vector<Notification> due;
  for (const auto& status : statuses) {
    if (status.level != Level::fail) {
      state.fail_streaks.erase(status.id);
      if (status.level == Level::ok && state.notified.erase(status.id) > 0) {
        due.push_back(notification(status, " is back to normal"));
      }
      continue;
    }
    const std::uint32_t streak = ++state.fail_streaks[status.id];
    if (first_cycle) {
      state.notified.insert(status.id);
    } else if (streak >= 2 && state.notified.insert(status.id).second) {
      due.push_back(notification(status, " is failing"));
    }
  }
  return due;
}
