#pragma once
// What the tray shows for a status list: the icon by the worst level, the failing and
// warning counts in the tooltip, the failing count as the title.
#include <vector>

#include "config/status.hpp"
#include "platform/desktop.hpp"

TrayState tray_state(const std::vector<ServiceStatus>& statuses);
