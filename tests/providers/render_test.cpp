#include "providers/render.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "provider_cases.hpp"
#include "remote_cases.hpp"

namespace {

const Account account{"render-1", "Acme", "render", {{"owner_id", "tea-1"}}};
const std::string link = "https://dashboard.render.com/";
const std::string path = "/render/v1/services/srv-1/deploys";

Service item(Settings settings = {{"service_id", "srv-1"}}) {
  return Service{"api", "project-1", "render", "render-1", std::move(settings)};
}

std::string one(const std::string& deploy) { return R"([{"deploy":)" + deploy + R"(,"cursor":"c1"}])"; }

struct RenderBench : ProviderBench {
  RenderBench() : ProviderBench("render-1") {}
  Result<CheckOutcome> answer(Reply reply) {
    server.on("GET", path, std::move(reply));
    return check(item(), account);
  }
};

TEST(RenderCheck, JudgesTheNewestDeploy) {
  const OutcomeCase cases[] = {
      {"documented reply", json_reply(read_fixture("render/deploys.json")), Level::ok,
       "live · Rest API challenge controller draft", link},
      {"no deploys", json_reply("[]"), Level::unknown, "no deploys yet", link},
      {"only the first counts",
       json_reply(R"([{"deploy":{"status":"build_failed"}},{"deploy":{"status":"live"}}])"), Level::fail,
       "build failed", link},
      {"update in progress", json_reply(one(R"({"status":"update_in_progress","commit":{"message":"Fix"}})")),
       Level::running, "update in progress · Fix", link},
      {"created", json_reply(one(R"({"status":"created"})")), Level::running, "created", link},
      {"queued", json_reply(one(R"({"status":"queued"})")), Level::running, "queued", link},
      {"build in progress", json_reply(one(R"({"status":"build_in_progress"})")), Level::running,
       "build in progress", link},
      {"pre-deploy in progress", json_reply(one(R"({"status":"pre_deploy_in_progress"})")), Level::running,
       "pre deploy in progress", link},
      {"canceled", json_reply(one(R"({"status":"canceled"})")), Level::warn, "canceled", link},
      {"deactivated", json_reply(one(R"({"status":"deactivated"})")), Level::warn, "deactivated", link},
      {"update failed", json_reply(one(R"({"status":"update_failed"})")), Level::fail, "update failed", link},
      {"pre-deploy failed", json_reply(one(R"({"status":"pre_deploy_failed","commit":null})")), Level::fail,
       "pre deploy failed", link},
      {"status in another case", json_reply(one(R"({"status":"Live"})")), Level::unknown, "Live", link},
      {"status outside the table", json_reply(one(R"({"status":"build_skipped"})")), Level::unknown,
       "build skipped", link},
      {"empty status kept", json_reply(one(R"({"status":"","commit":{"message":"Fix"}})")), Level::unknown, " · Fix",
       link},
      {"message starting with a line break", json_reply(one(R"({"status":"live","commit":{"message":"\nFix"}})")),
       Level::ok, "live", link},
      {"commit without message", json_reply(one(R"({"status":"live","commit":{"id":"a1"}})")), Level::ok, "live",
       link},
  };
  RenderBench bench;
  for (const auto& c : cases) expect_outcome(bench.answer(c.reply), c);
}

TEST(RenderCheck, FailuresAreUnknownAndKeepTheLink) {
  const OutcomeCase cases[] = {
      {"401", Reply{401, {}, "{}"}, Level::unknown, "Render rejected the credentials", link},
      {"403", Reply{403, {}, "{}"}, Level::unknown, "the Render credentials aren't allowed to read that", link},
      {"429", Reply{429, {}, "{}"}, Level::unknown, "Render is rate limiting quorvel", link},
      {"500", Reply{500, {}, "{}"}, Level::unknown, "Render API 500", link},
      {"an object, not a list", json_reply(R"({"deploy":{"status":"live"}})"), Level::unknown,
       "unexpected Render response", link},
      {"entry without deploy", json_reply(R"([{"cursor":"c1"}])"), Level::unknown, "unexpected Render response",
       link},
      {"deploy without status", json_reply(one(R"({"id":"dep-1"})")), Level::unknown, "unexpected Render response",
       link},
      {"message not text", json_reply(one(R"({"status":"live","commit":{"message":5}})")), Level::unknown,
       "unexpected Render response", link},
      {"commit not an object", json_reply(one(R"({"status":"live","commit":"a1"})")), Level::unknown,
       "unexpected Render response", link},
  };
  RenderBench bench;
  for (const auto& c : cases) expect_outcome(bench.answer(c.reply), c);
}

TEST(RenderCheck, AsksForTheServicesNewestDeploy) {
  RenderBench bench;
  bench.server.on("GET", path, json_reply("[]"));
  ASSERT_TRUE(bench.check(item(), account).ok());
  const auto seen = bench.server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, path);
  EXPECT_EQ(seen[0].query, "limit=1");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(seen[0].header("Accept"), "application/json");
}

TEST(RenderCheck, SetupAndTokenFailures) {
  RenderBench bench;
  const auto result = bench.check(item({{"service_id", "\u00a0"}}), account);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "service_id is missing");
  ProviderBench tokenless("");
  expect_outcome(tokenless.check(item(), account),
                 {"no token", {}, Level::unknown, "no token \"render-1\" in keychain", link});
  EXPECT_TRUE(tokenless.server.requests().empty());
}

}  // namespace
