#include "providers/render.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "provider_cases.hpp"
#include "provider_rig.hpp"
#include "remote_cases.hpp"

using namespace provider_tests;

namespace {

const Account account{"render-1", "Acme", "render", {{"owner_id", "tea-1"}}};
const std::string link = "https://dashboard.render.com/";
const std::string path = "/render/v1/services/srv-1/deploys";

Service item(Settings settings = {{"service_id", "srv-1"}}) {
  return Service{"api", "project-1", "render", "render-1", std::move(settings)};
}

std::string one(const std::string& deploy) { return R"([{"deploy":)" + deploy + R"(,"cursor":"c1"}])"; }

TEST(RenderCheck, JudgesTheNewestDeploy) {
  const OutcomeCase cases[] = {
      {"documented reply", json_reply(read_fixture("render/deploys.json")), Level::ok,
       "live · Rest API challenge controller draft", link},
      {"no deploys", json_reply("[]"), Level::unknown, "no deploys yet", link},
      {"only the first counts", json_reply(R"([{"deploy":{"status":"build_failed"}},{"deploy":{"status":"live"}}])"),
       Level::fail, "build failed", link},
      {"update in progress", json_reply(one(R"({"status":"update_in_progress","commit":{"message":"Fix"}})")),
       Level::running, "update in progress · Fix", link},
      {"created", json_reply(one(R"({"status":"created"})")), Level::running, "created", link},
      {"queued", json_reply(one(R"({"status":"queued"})")), Level::running, "queued", link},
      {"build in progress", json_reply(one(R"({"status":"build_in_progress"})")), Level::running, "build in progress",
       link},
      {"pre-deploy in progress", json_reply(one(R"({"status":"pre_deploy_in_progress"})")), Level::running,
       "pre deploy in progress", link},
      {"canceled", json_reply(one(R"({"status":"canceled"})")), Level::warn, "canceled", link},
      {"deactivated", json_reply(one(R"({"status":"deactivated"})")), Level::warn, "deactivated", link},
      {"update failed", json_reply(one(R"({"status":"update_failed"})")), Level::fail, "update failed", link},
      {"pre-deploy failed", json_reply(one(R"({"status":"pre_deploy_failed","commit":null})")), Level::fail,
       "pre deploy failed", link},
      {"status in another case", json_reply(one(R"({"status":"Live"})")), Level::unknown, "Live", link},
      {"status outside the table", json_reply(one(R"({"status":"build_skipped"})")), Level::unknown, "build skipped",
       link},
      {"empty status kept", json_reply(one(R"({"status":"","commit":{"message":"Fix"}})")), Level::unknown, " · Fix",
       link},
      {"message starting with a line break", json_reply(one(R"({"status":"live","commit":{"message":"\nFix"}})")),
       Level::ok, "live", link},
      {"commit without message", json_reply(one(R"({"status":"live","commit":{"id":"a1"}})")), Level::ok, "live", link},
  };
  ProviderRig rig(account);
  for (const auto& c : cases) expect_outcome(rig.answer(path, c.reply, item()), c);
}

TEST(RenderCheck, FailuresAreUnknownAndKeepTheLink) {
  const OutcomeCase cases[] = {
      {"401", Reply{401, {}, "{}"}, Level::unknown, "Render rejected the credentials", link},
      {"403", Reply{403, {}, "{}"}, Level::unknown, "the Render credentials aren't allowed to read that", link},
      {"429", Reply{429, {}, "{}"}, Level::unknown, "Render is rate limiting quorvel", link},
      {"500", Reply{500, {}, "{}"}, Level::unknown, "Render API 500", link},
      {"an object, not a list", json_reply(R"({"deploy":{"status":"live"}})"), Level::unknown,
       "unexpected Render response", link},
      {"entry without deploy", json_reply(R"([{"cursor":"c1"}])"), Level::unknown, "unexpected Render response", link},
      {"deploy without status", json_reply(one(R"({"id":"dep-1"})")), Level::unknown, "unexpected Render response",
       link},
      {"message not text", json_reply(one(R"({"status":"live","commit":{"message":5}})")), Level::unknown,
       "unexpected Render response", link},
      {"commit not an object", json_reply(one(R"({"status":"live","commit":"a1"})")), Level::unknown,
       "unexpected Render response", link},
  };
  ProviderRig rig(account);
  for (const auto& c : cases) expect_outcome(rig.answer(path, c.reply, item()), c);
}

TEST(RenderCheck, AsksForTheServicesNewestDeploy) {
  ProviderRig rig(account);
  rig.server.on("GET", path, json_reply("[]"));
  ASSERT_TRUE(rig.check(item(), account).ok());
  expect_only_get(rig.server, {path, "limit=1", "Bearer " + stored_token});
}

TEST(RenderCheck, SetupAndTokenFailures) {
  ProviderRig rig(account);
  const auto result = rig.check(item({{"service_id", "\u00a0"}}), account);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "service_id is missing");
  ProviderRig tokenless(account, "");
  expect_outcome(tokenless.check(item(), account),
                 {"no token", {}, Level::unknown, "no token \"render-1\" in keychain", link});
  EXPECT_TRUE(tokenless.server.requests().empty());
}

const std::string services = "/render/v1/services?ownerId=tea-1&limit=100";
const std::string owners = "/render/v1/owners?limit=20";

std::string after(const std::string& cursor) { return services + "&cursor=" + cursor; }

// A page of services numbered from `first`, each entry with the cursor "c" and its number,
// except the last when `last_cursor` says otherwise ("" leaves the key out).
std::string service_page(int first, int count, const std::string& last_cursor = "mine") {
  return "[" +
         numbered_records(first, count,
                          [&](int n) {
                            const std::string id = std::to_string(n);
                            std::string cursor = R"(,"cursor":"c)" + id + R"(")";
                            if (n == first + count - 1 && last_cursor != "mine")
                              cursor = last_cursor.empty() ? "" : R"(,"cursor":)" + last_cursor;
                            return R"({"service":{"id":"srv-)" + id + R"(","name":"s)" + id +
                                   R"(","type":"web_service"})" + cursor + "}";
                          }) +
         "]";
}
std::string service_rows(int count) {
  return numbered_rows(count, [](int n) {
    return RemoteItem{"srv-" + std::to_string(n), "s" + std::to_string(n), std::nullopt, "web service"};
  });
}

TEST(RenderListing, PagesThroughTheWorkspacesServicesByCursor) {
  ReplyMap every_page_full{{services, json_reply(service_page(0, 100))}};
  std::vector<std::string> ten_pages{services};
  for (int page = 2; page <= 11; ++page) {
    const std::string target = after("c" + std::to_string((page - 1) * 100 - 1));
    every_page_full[target] = json_reply(service_page((page - 1) * 100, 100));
    if (page <= 10) ten_pages.push_back(target);
  }
  const RemoteCase cases[] = {
      {"documented reply",
       {{services, json_reply(read_fixture("render/services.json"))}},
       R"([{"id":"srv-cph1rs3idesc73a2b2mg","name":"acme-api","environment_id":null,"environment_name":"web service"},)"
       R"({"id":"crn-d0a1b2c3d4e5f6a7b8c9","name":"nightly-report","environment_id":null,)"
       R"("environment_name":"cron job"}])",
       {services}},
      {"no services", {{services, json_reply("[]")}}, "[]", {services}},
      {"full page, then an empty one",
       {{services, json_reply(service_page(0, 100, R"("w5c_A==")"))}, {after("w5c_A%3D%3D"), json_reply("[]")}},
       service_rows(100),
       {services, after("w5c_A%3D%3D")}},
      {"99 services", {{services, json_reply(service_page(0, 99))}}, service_rows(99), {services}},
      {"full page without a cursor", {{services, json_reply(service_page(0, 100, ""))}}, service_rows(100), {services}},
      {"full page with a null cursor",
       {{services, json_reply(service_page(0, 100, "null"))}},
       service_rows(100),
       {services}},
      {"more than 1000 services", every_page_full, service_rows(1000), ten_pages},
      {"third page rate limited",
       {{services, json_reply(service_page(0, 100))},
        {after("c99"), json_reply(service_page(100, 100))},
        {after("c199"), Reply{429, {}, "{}"}}},
       "error: Render is rate limiting quorvel",
       {services, after("c99"), after("c199")}},
      {"types without type",
       {{services, json_reply(R"([{"service":{"id":"a","name":"A","type":null}},{"service":{"id":"b","name":"B"}},)"
                              R"({"service":{"id":"c","name":"C","type":"private__service"}}])")}},
       R"([{"id":"a","name":"A","environment_id":null,"environment_name":null},)"
       R"({"id":"b","name":"B","environment_id":null,"environment_name":null},)"
       R"({"id":"c","name":"C","environment_id":null,"environment_name":"private  service"}])",
       {services}},
      {"entry without service",
       {{services, json_reply(R"([{"cursor":"c1"}])")}},
       "error: unexpected Render response",
       {services}},
      {"an object, not a list",
       {{services, json_reply(R"({"service":{"id":"a","name":"A"}})")}},
       "error: unexpected Render response",
       {services}},
  };
  for (const auto& c : cases) expect_listing(account, RemoteInput{{{"owner_id", "tea-1"}}, "tok"}, c);
}

TEST(RenderDiscovery, OffersTheWorkspacesOfOneReply) {
  const RemoteCase cases[] = {
      {"documented reply",
       {{owners, json_reply(read_fixture("render/owners.json"))}},
       R"([{"key":"usr-cph1rs3idesc73a2b2m1","name":"Jane Doe"},{"key":"tea-cph1rs3idesc73a2b2m0","name":"Acme"}])",
       {owners}},
      {"no workspace", {{owners, json_reply("[]")}}, "error: This token can't see any workspace", {owners}},
      {"entry without owner",
       {{owners, json_reply(R"([{"cursor":"a1"}])")}},
       "error: unexpected Render response",
       {owners}},
      {"owner without name",
       {{owners, json_reply(R"([{"owner":{"id":"tea-1"}}])")}},
       "error: unexpected Render response",
       {owners}},
      {"401", {{owners, Reply{401, {}, "{}"}}}, "error: Render rejected the credentials", {owners}},
  };
  for (const auto& c : cases) expect_discovery(account, RemoteInput{{}, "tok"}, c);
}

}  // namespace
