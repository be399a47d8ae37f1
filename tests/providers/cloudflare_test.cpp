/*
 * Checks the Cloudflare Pages provider against a replay server driven by ProviderRig. The status
 * check reads the newest deployment of the item's Pages project, and the listing and discovery
 * page through projects and accounts. Each table row pairs a canned reply with the level, detail
 * and link the provider must produce. Setup errors and a missing token must stop before any
 * request, so those tests also assert that the request log stays empty.
 */
#include "providers/cloudflare.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "provider_cases.hpp"
#include "provider_rig.hpp"
#include "remote_cases.hpp"

using namespace provider_tests;

namespace {

// The account id "cloudflare-1" is what the missing-token message names. account_id "acc1" is
// embedded in both the request path and the dashboard link.
const Account account{"cloudflare-1", "Acme", "cloudflare", {{"account_id", "acc1"}}};
// The link every outcome must carry, failures included.
const std::string link = "https://dash.cloudflare.com/acc1/pages/view/kittens";
const std::string path = "/cloudflare/client/v4/accounts/acc1/pages/projects/kittens/deployments";

// The default settings name the Pages project "kittens". Callers pass other settings to test
// escaping or missing values.
Service item(Settings settings = {{"pages_project", "kittens"}}) {
  return Service{"kittens", "project-1", "cloudflare", "cloudflare-1", std::move(settings)};
}

// An empty argument gives an empty result list. Two comma-separated objects give a two-element
// list.
std::string one(const std::string& deployment) {
  return R"({"success":true,"errors":[],"messages":[],"result":[)" + deployment + "]}";
}

// The detail joins status, environment, branch and the first line of the commit message with " ·
// ", leaving out parts that are absent or empty. Example:
// {"latest_stage":{"status":"idle"},"environment":"preview"} gives running and "idle · preview".
// Status words match case-sensitively, so "Success" stays unknown and is shown as sent.
TEST(CloudflareCheck, JudgesTheLatestStageOfTheNewestDeployment) {
  const OutcomeCase cases[] = {
      {"documented reply", json_reply(read_fixture("cloudflare/deployments.json")), Level::fail,
       "failure · production · main · Update index.html", link},
      {"no deployments", json_reply(one("")), Level::unknown, "no deployments yet", link},
      {"only the first counts",
       json_reply(one(R"({"latest_stage":{"status":"success"}},{"latest_stage":{"status":"failure"}})")), Level::ok,
       "success", link},
      {"idle", json_reply(one(R"({"latest_stage":{"status":"idle"},"environment":"preview"})")), Level::running,
       "idle · preview", link},
      {"active", json_reply(one(R"({"latest_stage":{"name":"build","status":"active"}})")), Level::running, "active",
       link},
      {"canceled", json_reply(one(R"({"latest_stage":{"status":"canceled"}})")), Level::warn, "canceled", link},
      {"status in another case", json_reply(one(R"({"latest_stage":{"status":"Success"}})")), Level::unknown, "Success",
       link},
      {"underscores kept", json_reply(one(R"({"latest_stage":{"status":"in_progress"}})")), Level::unknown,
       "in_progress", link},
      {"no latest stage", json_reply(one(R"({"environment":"production","latest_stage":null})")), Level::unknown,
       "production", link},
      {"trigger without metadata",
       json_reply(one(R"({"latest_stage":{"status":"success"},"environment":"production",)"
                      R"("deployment_trigger":{"type":"ad_hoc","metadata":null}})")),
       Level::ok, "success · production", link},
      {"message starting with a line break",
       json_reply(one(R"({"latest_stage":{"status":"success"},"deployment_trigger":{"metadata":{"branch":"dev",)"
                      R"("commit_message":"\r\nbody"}}})")),
       Level::ok, "success · dev", link},
  };
  // One rig answers every row. rig.answer serves the row's reply at the deployments path and
  // checks the default item against it.
  ProviderRig rig(account);
  for (const auto& c : cases) expect_outcome(rig.answer(path, c.reply, item()), c);
}

// Each outcome here is unknown and keeps the dashboard link. A field of the wrong type, a stage
// without a status, or a member repeated in one object all read as "unexpected Cloudflare
// response".
TEST(CloudflareCheck, FailuresAreUnknownAndKeepTheLink) {
  const OutcomeCase cases[] = {
      {"401", Reply{401, {}, "{}"}, Level::unknown, "Cloudflare rejected the credentials", link},
      {"403", Reply{403, {}, "{}"}, Level::unknown, "the Cloudflare credentials aren't allowed to read that", link},
      {"404", Reply{404, {}, "{}"}, Level::unknown, "Cloudflare doesn't know that, it may have been deleted", link},
      {"503", Reply{503, {}, "{}"}, Level::unknown, "Cloudflare API 503", link},
      {"no result", json_reply(R"({"success":true,"errors":[],"messages":[]})"), Level::unknown,
       "unexpected Cloudflare response", link},
      {"stage without status", json_reply(one(R"({"latest_stage":{"name":"deploy"}})")), Level::unknown,
       "unexpected Cloudflare response", link},
      {"environment not text", json_reply(one(R"({"environment":true})")), Level::unknown,
       "unexpected Cloudflare response", link},
      {"metadata not an object", json_reply(one(R"({"deployment_trigger":{"metadata":[]}})")), Level::unknown,
       "unexpected Cloudflare response", link},
      {"repeated member", json_reply(R"({"result":[],"result":[]})"), Level::unknown, "unexpected Cloudflare response",
       link},
  };
  ProviderRig rig(account);
  for (const auto& c : cases) expect_outcome(rig.answer(path, c.reply, item()), c);
}

// Exactly one GET is sent, with per_page=1 and the stored token as a Bearer header.
TEST(CloudflareCheck, AsksForTheProjectsNewestDeployment) {
  ProviderRig rig(account);
  rig.server.on("GET", path, json_reply(one("")));
  ASSERT_TRUE(rig.check(item(), account).ok());
  expect_only_get(rig.server, {path, "per_page=1", "Bearer " + stored_token});
}

// Both settings are percent-encoded as path segments: the space becomes %20, "?" %3F and "#" %23,
// so neither setting can open a query or fragment.
TEST(CloudflareCheck, SettingsStayInThePath) {
  const std::string escaped = "/cloudflare/client/v4/accounts/acc%201/pages/projects/kit%3Ftens%23x/deployments";
  ProviderRig rig(account);
  rig.server.on("GET", escaped, json_reply(one("")));
  const Account spaced{"cloudflare-1", "Acme", "cloudflare", {{"account_id", "acc 1"}}};
  ASSERT_TRUE(rig.check(item({{"pages_project", "kit?tens#x"}}), spaced).ok());
  expect_only_get(rig.server, {escaped, "per_page=1", "Bearer " + stored_token});
}

// account_id is checked before pages_project, so the first row names account_id although both are
// absent. A whitespace-only value counts as missing.
TEST(CloudflareCheck, SetupFailuresNameTheFirstMissingSetting) {
  const struct {
    Settings account_settings;
    Settings item_settings;
    std::string text;
  } cases[] = {
      {{}, {}, "account_id is missing"},
      {{{"account_id", " "}}, {{"pages_project", "kittens"}}, "account_id is missing"},
      {{{"account_id", "acc1"}}, {}, "pages_project is missing"},
      // The Pages project is never read from a setting named like the item's own field.
      {{{"account_id", "acc1"}}, {{"project", "kittens"}}, "pages_project is missing"},
  };
  ProviderRig rig(account);
  for (const auto& c : cases) {
    const auto result = rig.check(item(c.item_settings), {"cloudflare-1", "Acme", "cloudflare", c.account_settings});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.text);
  }
  EXPECT_TRUE(rig.server.requests().empty());
}

// An empty stored token still yields a successful unknown outcome that names the account id and
// keeps the link.
TEST(CloudflareCheck, MissingTokenKeepsTheLink) {
  ProviderRig tokenless(account, "");
  expect_outcome(tokenless.check(item(), account),
                 {"no token", {}, Level::unknown, "no token \"cloudflare-1\" in keychain", link});
  EXPECT_TRUE(tokenless.server.requests().empty());
}

const std::string projects = "/cloudflare/client/v4/accounts/acc1/pages/projects";
const std::string accounts = "/cloudflare/client/v4/accounts";

std::string page_of(int page) { return projects + "?per_page=10&page=" + std::to_string(page); }

std::string envelope(const std::string& records) { return R"({"success":true,"result":[)" + records + "]}"; }

// Page `page` of an account with `total` Pages projects, as the API lists it: at most 10
// projects, numbered on from the earlier pages, and the paging summary.
Reply project_page(int page, int total) {
  // Example: page 3 of 23 projects gives first = 20 and count = clamp(3, 0, 10) = 3. A page past
  // the end clamps to 0 records.
  const int first = (page - 1) * 10;
  const int count = std::clamp(total - first, 0, 10);
  const std::string records = numbered_records(first, count, [](int n) {
    return R"({"id":"uuid-)" + std::to_string(n) + R"(","name":"p)" + std::to_string(n) + R"("})";
  });
  return json_reply(R"({"success":true,"errors":[],"messages":[],"result":[)" + records +
                    R"(],"result_info":{"page":)" + std::to_string(page) + R"(,"per_page":10,"count":)" +
                    std::to_string(count) + R"(,"total_count":)" + std::to_string(total) + "}}");
}
// The listing uses the project's name as the item id, not the "uuid-n" id the API returns, and
// labels every environment "Pages".
std::string project_rows(int count) {
  return numbered_rows(count, [](int n) {
    return RemoteItem{"p" + std::to_string(n), "p" + std::to_string(n), std::nullopt, "Pages"};
  });
}

// The replies of an account with `total` projects for pages 1 to `pages`, and those pages.
std::pair<ReplyMap, std::vector<std::string>> project_pages(int total, int pages) {
  ReplyMap replies;
  std::vector<std::string> paths;
  for (int page = 1; page <= pages; ++page) {
    replies[page_of(page)] = project_page(page, total);
    paths.push_back(page_of(page));
  }
  return {replies, paths};
}

// The listing asks for the next page while pages come back full. So exactly 10 projects cost a
// second, empty request, and 23 stop at the three-record third page. It also stops after 100
// pages: 1010 projects yield 1000 rows.
TEST(CloudflareListing, PagesThroughTheAccountsPagesProjectsTenAtATime) {
  const auto [twenty_three, three_pages] = project_pages(23, 3);
  const auto [exactly_ten, two_pages] = project_pages(10, 2);
  auto [more_than_ceiling, hundred_pages] = project_pages(1010, 101);
  // Page 101 keeps its reply but leaves the expected requests, which holds the listing to 100
  // pages.
  hundred_pages.pop_back();
  const RemoteCase cases[] = {
      {"documented reply",
       {{page_of(1), json_reply(read_fixture("cloudflare/projects.json"))}},
       R"([{"id":"ninjakittens","name":"ninjakittens","environment_id":null,"environment_name":"Pages"},)"
       R"({"id":"docs","name":"docs","environment_id":null,"environment_name":"Pages"}])",
       {page_of(1)}},
      {"no projects", {{page_of(1), project_page(1, 0)}}, "[]", {page_of(1)}},
      {"23 projects", twenty_three, project_rows(23), three_pages},
      {"exactly 10 projects", exactly_ten, project_rows(10), two_pages},
      {"more than 1000 projects", more_than_ceiling, project_rows(1000), hundred_pages},
      {"second page refused",
       {{page_of(1), project_page(1, 23)}, {page_of(2), Reply{403, {}, "{}"}}},
       "error: the Cloudflare credentials aren't allowed to read that",
       {page_of(1), page_of(2)}},
      {"result null",
       {{page_of(1), json_reply(R"({"success":false,"result":null})")}},
       "error: unexpected Cloudflare response",
       {page_of(1)}},
      {"project without name",
       {{page_of(1), json_reply(envelope(R"({"id":"uuid-1"})"))}},
       "error: unexpected Cloudflare response",
       {page_of(1)}},
  };
  // A refused second page makes the whole listing an error rather than returning the first page's
  // rows.
  for (const auto& c : cases) expect_listing(account, RemoteInput{{{"account_id", "acc1"}}, "tok"}, c);
}

// An empty account list is an error, not an empty answer, and an account without a name is
// malformed.
TEST(CloudflareDiscovery, OffersEveryAccountTheTokenSees) {
  const RemoteCase cases[] = {
      {"documented reply",
       {{accounts, json_reply(read_fixture("cloudflare/accounts.json"))}},
       R"([{"key":"023e105f4ecef8ad9ca31a8372d0c353","name":"Demo Account"},)"
       R"({"key":"b1f0c7a9d3e24f6a8c5b9e0d1a2b3c4d","name":"Acme Corp"}])",
       {accounts}},
      {"no account", {{accounts, json_reply(envelope(""))}}, "error: This token can't see any account", {accounts}},
      {"account without name",
       {{accounts, json_reply(envelope(R"({"id":"a1"})"))}},
       "error: unexpected Cloudflare response",
       {accounts}},
      {"401", {{accounts, Reply{401, {}, "{}"}}}, "error: Cloudflare rejected the credentials", {accounts}},
  };
  for (const auto& c : cases) expect_discovery(account, RemoteInput{{}, "tok"}, c);
}

}  // namespace
