#pragma once
// A test fixture for one provider answered from a replay server, and the outcome cases
// its check tables are made of.
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "provider_harness.hpp"

// Other test headers name their own case records alike; these stay apart.
namespace replayed {

using git_cases::changed;
using git_cases::gone;
using git_cases::ProviderHarness;

// The token ProviderHarness stores for the account under test.
inline const std::string stored_token = "tok";

class ReplayedProvider : public testing::Test {
 protected:
  explicit ReplayedProvider(Account tested) : account(std::move(tested)), harness(server, account) {}

  Result<CheckOutcome> run_check(ProviderCheck check, Settings settings) {
    return harness.check(check, Service{"watched", "", account.kind, account.id, std::move(settings)}, account);
  }

  ReplayServer server;
  Account account;
  ProviderHarness harness;
};

// One reply to a check and the outcome it must give.
struct OutcomeCase {
  std::string name;
  Reply reply;
  Level level;
  std::string detail;
};

inline std::string case_name(const testing::TestParamInfo<OutcomeCase>& info) { return info.param.name; }

inline void expect_outcome(const Result<CheckOutcome>& outcome, Level level, const std::string& detail,
                           const std::string& link) {
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(level_word(outcome->level), level_word(level));
  EXPECT_EQ(outcome->detail, detail);
  EXPECT_EQ(outcome->url, link);
}

// The request a test expects, compared field by field with what the server received.
struct ExpectedRequest {
  std::string path;
  std::string query;
  std::string authorization;
};

inline void expect_only_request(const ReplayServer& server, const ExpectedRequest& expected) {
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, expected.path);
  EXPECT_EQ(requests[0].query, expected.query);
  EXPECT_EQ(requests[0].header("Authorization"), expected.authorization);
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
  EXPECT_EQ(requests[0].body, "");
}

// One reply to a listing or a discovery and the whole answer it must give: the rows or
// candidates as the page gets them, or "error: " and the text.
struct RemoteCase {
  std::string name;
  Reply reply;
  std::string answer;
};

inline std::string remote_case_name(const testing::TestParamInfo<RemoteCase>& info) { return info.param.name; }

// A listing's whole reply as the page gets it, or "error: " and its text.
inline std::string rows_text(const RemoteItems& rows) {
  return rows ? remote_items_json(*rows) : "error: " + rows.error();
}
inline std::string candidates_text(const Candidates& candidates) {
  return candidates ? candidates_json(*candidates) : "error: " + candidates.error();
}

}  // namespace replayed
