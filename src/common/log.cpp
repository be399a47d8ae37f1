#include "common/log.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>
#include <vector>

namespace {

struct StandardError final : LogSink {
  // One call per line, so lines written from several threads never interleave.
  void write(std::string_view text) override {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  }
};

}  // namespace

LogSink& standard_error() {
  static StandardError sink;
  return sink;
}

void RepeatLog::holding(LogSink& sink, std::set<std::string> lines) {
  std::vector<std::string> fresh;
  {
    const std::lock_guard lock(mutex_);
    std::ranges::set_difference(lines, written_, std::back_inserter(fresh));
    written_ = std::move(lines);
  }
  for (const auto& line : fresh) sink.write(line);
}
