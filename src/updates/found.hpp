#pragma once
// The update slot: the update the last successful `check_update` found, carried over to
// `install_update`. Held only to replace or to take the content.
#include <mutex>
#include <optional>

#include "updates/manifest.hpp"

struct Found {
  std::mutex mutex;
  std::optional<Update> update;
};
