#pragma once
// Turning a cycle's results into the ordered status list the tray, the notifications
// and the page all use.
#include <string>
#include <vector>

#include "config/model.hpp"
#include "config/status.hpp"
#include "poller/reuse.hpp"

// One status per service, in configuration order, then sorted stably by the position of
// the first project with the status's project name; unknown projects come last.
// `ids` and `results` run parallel to config.service.
std::vector<ServiceStatus> build_statuses(const Config& config, const std::vector<std::string>& ids,
                                          const std::vector<TimedOutcome>& results);

// The one status of a cycle whose configuration could not be loaded.
ServiceStatus config_error_status(const std::string& error_text);
