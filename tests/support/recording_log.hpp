#pragma once
// A diagnostic log that keeps its lines for the test to read. Lines may come from any thread.
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/log.hpp"

struct RecordingLog final : LogSink {
  void write(std::string_view text) override {
    const std::lock_guard lock(mutex);
    lines.emplace_back(text);
  }
  // The lines written since the last call, oldest first.
  std::vector<std::string> take() {
    const std::lock_guard lock(mutex);
    return std::exchange(lines, {});
  }

  std::mutex mutex;
  std::vector<std::string> lines;
};
