#pragma once
// The update slot: the update the last successful check found, carried over to the
// install command. The update record itself belongs to the update commands.
#include <memory>
#include <mutex>

struct FoundUpdate;

struct Found {
  // Held only to replace or take the content.
  std::mutex mutex;
  std::shared_ptr<const FoundUpdate> update;
};
