#pragma once
// Tables of canned provider replies and what a check, a listing or a discovery makes of
// each: the reply is served to GET `path`, then the routine runs once per row.
#include <functional>
#include <optional>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "common/result.hpp"
#include "config/level.hpp"
#include "providers/check.hpp"
#include "replay_server.hpp"

namespace reply_tables {

struct OutcomeCase {
  const char* name;
  Reply reply;
  Level level;
  std::string detail;
  std::optional<std::string> url;
};

inline void expect_outcomes(ReplayServer& server, const std::string& path, std::span<const OutcomeCase> cases,
                            const std::function<Result<CheckOutcome>()>& check) {
  for (const auto& c : cases) {
    server.on("GET", path, c.reply);
    const auto outcome = check();
    ASSERT_TRUE(outcome) << c.name << ": " << outcome.error();
    EXPECT_EQ(outcome->level, c.level) << c.name;
    EXPECT_EQ(outcome->detail, c.detail) << c.name;
    EXPECT_EQ(outcome->url, c.url) << c.name;
  }
}

// `answer`: the reply's JSON text, or "error: " and the error text.
struct AnswerCase {
  const char* name;
  Reply reply;
  std::string answer;
};

inline void expect_answers(ReplayServer& server, const std::string& path, std::span<const AnswerCase> cases,
                           const std::function<std::string()>& run) {
  for (const auto& c : cases) {
    server.on("GET", path, c.reply);
    EXPECT_EQ(run(), c.answer) << c.name;
  }
}

// What one provider request must have been: a GET of `path` with exactly this query and
// these Authorization and Accept values ("*/*" is the client's own when a provider asks
// for no type).
struct ExpectedGet {
  std::string path;
  std::string query;
  std::string authorization;
  std::string accept;
};

inline void expect_get(const RecordedRequest& seen, const ExpectedGet& expected) {
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.path, expected.path);
  EXPECT_EQ(seen.query, expected.query);
  EXPECT_EQ(seen.header("Authorization"), expected.authorization);
  EXPECT_EQ(seen.header("Accept"), expected.accept);
}

}  // namespace reply_tables
