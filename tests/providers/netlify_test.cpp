#include "providers/netlify.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "provider_cases.hpp"

namespace {

const Account account{"netlify-1", "Acme", "netlify", {}};

Service item(Settings settings = {{"site_id", "site-1"}}) {
  return Service{"site", "project-1", "netlify", "netlify-1", std::move(settings)};
}

std::string one(const std::string& deploy) { return "[" + deploy + "]"; }

struct NetlifyBench : ProviderBench {
  NetlifyBench() : ProviderBench("netlify-1") {}
  Result<CheckOutcome> answer(Reply reply) {
    server.on("GET", "/netlify/api/v1/sites/site-1/deploys", std::move(reply));
    return check(item(), account);
  }
};

TEST(NetlifyCheck, JudgesTheNewestDeploy) {
  const std::string admin = R"("admin_url":"https://app.netlify.com/sites/s")";
  const OutcomeCase cases[] = {
      {"documented reply", json_reply(read_fixture("netlify/deploys.json")), Level::fail,
       "error · main · Build script returned non-zero exit code: 2",
       "https://app.netlify.com/sites/brave-curie-1234/deploys/5f2b0c9c8a3e4d0007a1b2c3"},
      {"no deploys", json_reply("[]"), Level::unknown, "no deploys yet", std::nullopt},
      {"only the first counts", json_reply(R"([{"id":"a","state":"ready"},{"id":"b","state":"error"}])"), Level::ok,
       "ready", std::nullopt},
      {"ready with title", json_reply(one(R"({"id":"d1","state":"ready","branch":"main","title":"Add a page\nmore",)" +
                                          admin + "}")),
       Level::ok, "ready · main · Add a page", "https://app.netlify.com/sites/s/deploys/d1"},
      {"empty error message hides the title",
       json_reply(one(R"({"id":"d1","state":"error","branch":"dev","error_message":"","title":"Add a page"})")),
       Level::fail, "error · dev", std::nullopt},
      {"null error message shows the title",
       json_reply(one(R"({"id":"d1","state":"building","error_message":null,"title":"Add a page"})")),
       Level::running, "building · Add a page", std::nullopt},
      {"pending review", json_reply(one(R"({"id":"d1","state":"pending_review"})")), Level::warn, "pending review",
       std::nullopt},
      {"rejected", json_reply(one(R"({"id":"d1","state":"rejected"})")), Level::warn, "rejected", std::nullopt},
      {"capital state", json_reply(one(R"({"id":"d1","state":"Ready"})")), Level::unknown, "Ready", std::nullopt},
      {"word outside the table", json_reply(one(R"({"id":"d1","state":"skipped_build"})")), Level::unknown,
       "skipped build", std::nullopt},
      {"empty state", json_reply(one(R"({"id":"d1","state":"","branch":"main"})")), Level::unknown, "main",
       std::nullopt},
      {"admin link joined as sent", json_reply(one(R"({"id":"d1","state":"new","admin_url":"https://a/"})")),
       Level::running, "new", "https://a//deploys/d1"},
  };
  NetlifyBench bench;
  for (const auto& c : cases) expect_outcome(bench.answer(c.reply), c);
}

TEST(NetlifyCheck, RunningStatesAreRunning) {
  for (const char* state : {"new", "accepted", "enqueued", "building", "uploading", "uploaded", "preparing",
                            "prepared", "processing", "processed", "retrying"})
    EXPECT_EQ(netlify::state_level(state), Level::running) << state;
}

TEST(NetlifyCheck, FailuresAreUnknownWithoutALink) {
  const OutcomeCase cases[] = {
      {"401", Reply{401, {}, "{}"}, Level::unknown, "Netlify rejected the credentials", std::nullopt},
      {"404", Reply{404, {}, "{}"}, Level::unknown, "Netlify doesn't know that, it may have been deleted",
       std::nullopt},
      {"429", Reply{429, {}, "{}"}, Level::unknown, "Netlify is rate limiting quorvel", std::nullopt},
      {"502", Reply{502, {}, "{}"}, Level::unknown, "Netlify API 502", std::nullopt},
      {"an object, not a list", json_reply(R"({"id":"d1","state":"ready"})"), Level::unknown,
       "unexpected Netlify response", std::nullopt},
      {"no state", json_reply(one(R"({"id":"d1"})")), Level::unknown, "unexpected Netlify response", std::nullopt},
      {"null state", json_reply(one(R"({"id":"d1","state":null})")), Level::unknown, "unexpected Netlify response",
       std::nullopt},
      {"no id", json_reply(one(R"({"state":"ready"})")), Level::unknown, "unexpected Netlify response",
       std::nullopt},
      {"branch not text", json_reply(one(R"({"id":"d1","state":"ready","branch":1})")), Level::unknown,
       "unexpected Netlify response", std::nullopt},
      {"trailing text", json_reply("[] []"), Level::unknown, "unexpected Netlify response", std::nullopt},
  };
  NetlifyBench bench;
  for (const auto& c : cases) expect_outcome(bench.answer(c.reply), c);
}

TEST(NetlifyCheck, AsksForTheSitesNewestDeploy) {
  NetlifyBench bench;
  bench.server.on("GET", "/netlify/api/v1/sites/3970e0fe-8564/deploys", json_reply("[]"));
  ASSERT_TRUE(bench.check(item({{"site_id", "3970e0fe-8564"}}), account).ok());
  const auto seen = bench.server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/netlify/api/v1/sites/3970e0fe-8564/deploys");
  EXPECT_EQ(seen[0].query, "per_page=1");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(seen[0].header("Accept"), "application/json");
}

TEST(NetlifyCheck, SetupAndTokenFailures) {
  NetlifyBench bench;
  for (const Settings& settings : {Settings{}, Settings{{"site_id", ""}}, Settings{{"site_id", nullptr}}}) {
    const auto result = bench.check(item(settings), account);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "site_id is missing");
  }
  ProviderBench tokenless("");
  expect_outcome(tokenless.check(item(), account),
                 {"no token", {}, Level::unknown, "no token \"netlify-1\" in keychain", std::nullopt});
  EXPECT_TRUE(tokenless.server.requests().empty());
}

}  // namespace
