#pragma once
// A provider check's replies in a table: what the provider answers and the outcome the
// check must make of it.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "config/level.hpp"
#include "providers/check.hpp"
#include "replay_server.hpp"

struct OutcomeCase {
  std::string name;
  Reply reply;
  Level level;
  std::string detail;
  std::optional<std::string> url;
};

inline void expect_outcome(const Result<CheckOutcome>& result, const OutcomeCase& expected) {
  SCOPED_TRACE(expected.name);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(level_word(result->level), level_word(expected.level));
  EXPECT_EQ(result->detail, expected.detail);
  EXPECT_EQ(result->url, expected.url);
}
