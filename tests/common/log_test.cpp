#include "common/log.hpp"

#include <gtest/gtest.h>

#include "recording_log.hpp"

namespace {

// Each call gives the failures that hold now; a line is written only when it is new to them.
TEST(RepeatLog, WritesALineWhenItStartsToHoldAndNotWhileItHolds) {
  const struct {
    std::set<std::string> holding;
    std::vector<std::string> written;
  } calls[] = {
      {{"a"}, {"a"}},            // first seen
      {{"a"}, {}},               // holds still
      {{"a", "b"}, {"b"}},       // another joins it
      {{"b"}, {}},               // one clears, the other holds
      {{"c"}, {"c"}},            // changed
      {{}, {}},                  // all clear
      {{"a", "c"}, {"a", "c"}},  // back after clearing
  };
  RecordingLog log;
  RepeatLog repeats;
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    SCOPED_TRACE(i);
    repeats.holding(log, calls[i].holding);
    EXPECT_EQ(log.take(), calls[i].written);
  }
}

}  // namespace
