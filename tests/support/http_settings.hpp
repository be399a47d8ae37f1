#pragma once
// Client settings for tests that wait for a time-out: a short limit keeps them quick.
#include <chrono>

#include "net/http_client.hpp"

inline HttpSettings short_limit(std::chrono::milliseconds total = std::chrono::milliseconds(700)) {
  HttpSettings settings;
  settings.total_timeout = total;
  return settings;
}
