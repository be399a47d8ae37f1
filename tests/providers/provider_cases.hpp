#pragma once
// A provider check in a test: the check harness pointed at a replay server, the account's
// token in the token cache, and tables of replies with the outcome each must give.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "check_harness.hpp"
#include "config/level.hpp"
#include "http_settings.hpp"
#include "providers/check.hpp"
#include "replay_server.hpp"

namespace deploy_cases {

struct ProviderBench {
  // `account_id` gets the token "tok"; an empty id stores none.
  explicit ProviderBench(const std::string& account_id) {
    harness.hosts = with_api_base(default_hosts(), server.base_url());
    if (!account_id.empty()) (void)harness.tokens.store_secret(account_id, "tok");
  }
  Result<CheckOutcome> check(const Service& service, const Account& account) {
    return harness.run(check_service(harness.context, service, &account));
  }
  // The outcome when the provider answers a GET of `path` with `reply`.
  Result<CheckOutcome> answer(const std::string& path, Reply reply, const Service& service, const Account& account) {
    server.on("GET", path, std::move(reply));
    return check(service, account);
  }

  ReplayServer server;
  CheckHarness harness{short_limit()};
};

// Every request was a GET that carried the token as a bearer credential and asked for JSON.
inline void expect_bearer(const ReplayServer& server, const std::string& token) {
  for (const auto& request : server.requests()) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("Authorization"), "Bearer " + token);
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.body, "");
  }
}

// The check sent exactly one such request, to `path` with `query`.
inline void expect_one_get(const ReplayServer& server, const std::string& path, const std::string& query) {
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, path);
  EXPECT_EQ(seen[0].query, query);
  expect_bearer(server, "tok");
}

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

}  // namespace deploy_cases
