#pragma once
// Tables of canned provider replies and the outcome each check must give, what the
// provider's requests must have been, and documented replies with members changed.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "common/json.hpp"
#include "common/result.hpp"
#include "config/level.hpp"
#include "providers/check.hpp"
#include "replay_server.hpp"

namespace provider_tests {

// One reply to a check and the outcome it must give.
struct OutcomeCase {
  std::string name;
  Reply reply;
  Level level;
  std::string detail;
  std::optional<std::string> url = {};
};

inline void expect_outcome(const Result<CheckOutcome>& result, const OutcomeCase& expected) {
  SCOPED_TRACE(expected.name);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(level_word(result->level), level_word(expected.level));
  EXPECT_EQ(result->detail, expected.detail);
  EXPECT_EQ(result->url, expected.url);
}

// The case with the link that every outcome of its table carries.
inline OutcomeCase with_url(OutcomeCase c, std::string url) {
  c.url = std::move(url);
  return c;
}

// Serves each case's reply to GET `path`, then runs the check once per case.
inline void expect_outcomes(ReplayServer& server, const std::string& path, std::span<const OutcomeCase> cases,
                            const std::function<Result<CheckOutcome>()>& check) {
  for (const auto& c : cases) {
    server.on("GET", path, c.reply);
    expect_outcome(check(), c);
  }
}

// Names a parameterised test after its case.
template <class Case>
std::string case_name(const testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// What one provider request must have been: a GET of `path` with exactly this query and
// these Authorization and Accept values (none when a provider asks for no type).
struct ExpectedGet {
  std::string path;
  std::string query;
  std::string authorization;
  std::optional<std::string> accept = "application/json";
};

inline void expect_get(const RecordedRequest& seen, const ExpectedGet& expected) {
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.path, expected.path);
  EXPECT_EQ(seen.query, expected.query);
  EXPECT_EQ(seen.header("Authorization"), expected.authorization);
  EXPECT_EQ(seen.header("Accept"), expected.accept);
}

// The server received that GET, without a body, and nothing else.
inline void expect_only_get(const ReplayServer& server, const ExpectedGet& expected) {
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  expect_get(seen[0], expected);
  EXPECT_EQ(seen[0].body, "");
}

// Every request was a GET that carried the token as a bearer credential and asked for JSON.
inline void expect_bearer(const ReplayServer& server, const std::string& token) {
  for (const auto& request : server.requests()) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("Authorization"), "Bearer " + token);
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.body, "");
  }
}

// Put where a member of a documented reply is to be removed.
inline const json gone(json::value_t::discarded);

// `example` with members replaced, or removed where the change is `gone`.
inline json changed(json example, const json& changes) {
  for (const auto& [key, value] : changes.items()) {
    if (value.is_discarded()) example.erase(key);
    else example[key] = value;
  }
  return example;
}

}  // namespace provider_tests
