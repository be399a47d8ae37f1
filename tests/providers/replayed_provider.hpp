#pragma once
// One provider answered from a replay server, with a token stored for the account under
// test, and the outcome cases its check tables are made of.
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "check_harness.hpp"
#include "http_settings.hpp"
#include "providers/registry.hpp"
#include "replay_server.hpp"

inline const std::string stored_token = "stored-token";

class ReplayedProvider : public testing::Test {
 protected:
  explicit ReplayedProvider(Account tested) : account(std::move(tested)) {
    harness.hosts = with_api_base(default_hosts(), server.base_url());
    if (!harness.tokens.store_secret(account.id, stored_token)) throw std::runtime_error("no test token");
  }

  Result<CheckOutcome> run_check(ProviderCheck check, Settings settings) {
    const Service service{"watched", "", account.kind, account.id, std::move(settings)};
    return harness.run(check(harness.context, service, account));
  }

  ReplayServer server;
  CheckHarness harness{short_limit()};
  Account account;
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
