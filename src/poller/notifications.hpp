#pragma once
// Deciding failure and recovery notifications: an item is announced as failing in its
// second failing cycle in a row, and as back to normal when an announced item is ok.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/status.hpp"

struct NotifyState {
  // Consecutive failing cycles per status id; no entry is a streak of 0.
  std::map<std::string, std::uint32_t> fail_streaks;
  // Ids whose current failure counts as announced (or was marked silently at start).
  std::set<std::string> notified;
  bool first_cycle_done = false;
};

struct Notification {
  std::string title;
  std::string body;
};

// Updates the bookkeeping for one checking cycle's sorted list and returns the
// notifications due, in list order. The caller shows them only when notifications are on.
std::vector<Notification> decide_notifications(NotifyState& state, const std::vector<ServiceStatus>& statuses);
