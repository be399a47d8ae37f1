/*
 * Tests the Netlify deploy check, site listing and user discovery through ProviderRig instances
 * built per test around one shared account. The check reads only a site's newest deploy, maps its
 * state word to a level and builds a detail and a link from the deploy's members. Listing pages
 * through the sites a hundred at a time, and discovery offers the token's own user as the one
 * candidate. Case tables are looped inside each test rather than parameterised, with
 * expect_listing and expect_discovery checking both the answer and the requested paths.
 */
#include "providers/netlify.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "provider_cases.hpp"
#include "provider_rig.hpp"
#include "remote_cases.hpp"

using namespace provider_tests;

namespace {

const Account account{"netlify-1", "Acme", "netlify", {}};

// A site service on netlify-1; settings default to site-1, which the deploy path in the case
// tables names.
Service item(Settings settings = {{"site_id", "site-1"}}) {
  return Service{"site", "project-1", "netlify", "netlify-1", std::move(settings)};
}

// Wraps one deploy object in the JSON array the endpoint answers with.
std::string one(const std::string& deploy) { return "[" + deploy + "]"; }

TEST(NetlifyCheck, JudgesTheNewestDeploy) {
  const std::string admin = R"("admin_url":"https://app.netlify.com/sites/s")";
  // The detail joins the state, the branch and then the error message or else the title with " ·
  // ", turning underscores into spaces and cutting the title at its first newline. An
  // error_message that is text, even empty, stands in place of the title, while null falls back to
  // it; an empty state drops out of the detail and gives unknown. The link is admin_url plus
  // "/deploys/" and the id, joined as sent even after a trailing slash, and absent without
  // admin_url.
  const OutcomeCase cases[] = {
      {"documented reply", json_reply(read_fixture("netlify/deploys.json")), Level::fail,
       "error · main · Build script returned non-zero exit code: 2",
       "https://app.netlify.com/sites/brave-curie-1234/deploys/5f2b0c9c8a3e4d0007a1b2c3"},
      {"no deploys", json_reply("[]"), Level::unknown, "no deploys yet", std::nullopt},
      {"only the first counts", json_reply(R"([{"id":"a","state":"ready"},{"id":"b","state":"error"}])"), Level::ok,
       "ready", std::nullopt},
      {"ready with title",
       json_reply(one(R"({"id":"d1","state":"ready","branch":"main","title":"Add a page\nmore",)" + admin + "}")),
       Level::ok, "ready · main · Add a page", "https://app.netlify.com/sites/s/deploys/d1"},
      {"empty error message hides the title",
       json_reply(one(R"({"id":"d1","state":"error","branch":"dev","error_message":"","title":"Add a page"})")),
       Level::fail, "error · dev", std::nullopt},
      {"null error message shows the title",
       json_reply(one(R"({"id":"d1","state":"building","error_message":null,"title":"Add a page"})")), Level::running,
       "building · Add a page", std::nullopt},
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
  // One rig serves every case in turn at the same deploys path.
  ProviderRig rig(account);
  for (const auto& c : cases) expect_outcome(rig.answer("/netlify/api/v1/sites/site-1/deploys", c.reply, item()), c);
}

TEST(NetlifyCheck, RunningStatesAreRunning) {
  // Eleven words, all lower case; states are matched case-sensitively, as the capital state case
  // shows.
  for (const char* state : {"new", "accepted", "enqueued", "building", "uploading", "uploaded", "preparing", "prepared",
                            "processing", "processed", "retrying"})
    EXPECT_EQ(netlify::state_level(state), Level::running) << state;
}

TEST(NetlifyCheck, FailuresAreUnknownWithoutALink) {
  // Every failure, whether an HTTP status or a malformed reply, is unknown and carries no link;
  // "[] []" shows that text after the JSON makes the reply unexpected.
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
      {"no id", json_reply(one(R"({"state":"ready"})")), Level::unknown, "unexpected Netlify response", std::nullopt},
      {"branch not text", json_reply(one(R"({"id":"d1","state":"ready","branch":1})")), Level::unknown,
       "unexpected Netlify response", std::nullopt},
      {"trailing text", json_reply("[] []"), Level::unknown, "unexpected Netlify response", std::nullopt},
  };
  ProviderRig rig(account);
  for (const auto& c : cases) expect_outcome(rig.answer("/netlify/api/v1/sites/site-1/deploys", c.reply, item()), c);
}

TEST(NetlifyCheck, AsksForTheSitesNewestDeploy) {
  ProviderRig rig(account);
  rig.server.on("GET", "/netlify/api/v1/sites/3970e0fe-8564/deploys", json_reply("[]"));
  ASSERT_TRUE(rig.check(item({{"site_id", "3970e0fe-8564"}}), account).ok());
  // Only the newest deploy is asked for, with per_page=1 and the stored token.
  expect_only_get(rig.server, {"/netlify/api/v1/sites/3970e0fe-8564/deploys", "per_page=1", "Bearer " + stored_token});
}

TEST(NetlifyCheck, SetupAndTokenFailures) {
  ProviderRig rig(account);
  // Absent, empty or null site ids end as an error.
  for (const Settings& settings : {Settings{}, Settings{{"site_id", ""}}, Settings{{"site_id", nullptr}}}) {
    const auto result = rig.check(item(settings), account);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "site_id is missing");
  }
  // This rig is expected to hold no token for netlify-1, so the check gives an unknown outcome
  // without a link and sends nothing.
  ProviderRig tokenless(account, "");
  expect_outcome(tokenless.check(item(), account),
                 {"no token", {}, Level::unknown, "no token \"netlify-1\" in keychain", std::nullopt});
  EXPECT_TRUE(tokenless.server.requests().empty());
}

const std::string sites = "/netlify/api/v1/sites";
const std::string user = "/netlify/api/v1/user";

// The full request path with its query, the key under which each page is served and expected.
std::string page_of(int page) { return sites + "?per_page=100&page=" + std::to_string(page); }

// Sites numbered from `first`, as Netlify lists them and as the rows they become.
std::string site_list(int first, int count) {
  // Ids run site-N and names sN counting from first, so page p holds the sites from (p - 1) * 100
  // onward.
  return "[" +
         numbered_records(first, count,
                          [](int n) {
                            const std::string id = std::to_string(n);
                            return R"({"id":"site-)" + id + R"(","name":"s)" + id + R"(","state":"current"})";
                          }) +
         "]";
}
std::string site_rows(int count) {
  // The rows those sites become: id and name, with no environment.
  return numbered_rows(count, [](int n) {
    return RemoteItem{"site-" + std::to_string(n), "s" + std::to_string(n), std::nullopt, std::nullopt};
  });
}

TEST(NetlifyListing, PagesThroughTheSites) {
  std::vector<std::string> ten_pages;
  ReplyMap every_page_full;
  // Eleven full pages are served, but only the first ten are expected to be requested.
  for (int page = 1; page <= 11; ++page) {
    every_page_full[page_of(page)] = json_reply(site_list((page - 1) * 100, 100));
    if (page <= 10) ten_pages.push_back(page_of(page));
  }
  // A page shorter than 100 ends the listing, so 250 sites need three requests and exactly 100
  // need a second, empty page; reading stops after ten pages, at 1000 sites; an error on any page
  // or a site lacking a name fails the whole listing.
  const RemoteCase cases[] = {
      {"documented reply",
       {{page_of(1), json_reply(read_fixture("netlify/sites.json"))}},
       R"([{"id":"3970e0fe-8564-4903-9a55-c5f8de49fb8b","name":"brave-curie-1234","environment_id":null,)"
       R"("environment_name":null},{"id":"9a1c3b2e-0000-4903-9a55-c5f8de49fb8c","name":"docs-acme",)"
       R"("environment_id":null,"environment_name":null}])",
       {page_of(1)}},
      {"no sites", {{page_of(1), json_reply("[]")}}, "[]", {page_of(1)}},
      {"250 sites",
       {{page_of(1), json_reply(site_list(0, 100))},
        {page_of(2), json_reply(site_list(100, 100))},
        {page_of(3), json_reply(site_list(200, 50))}},
       site_rows(250),
       {page_of(1), page_of(2), page_of(3)}},
      {"exactly 100 sites",
       {{page_of(1), json_reply(site_list(0, 100))}, {page_of(2), json_reply("[]")}},
       site_rows(100),
       {page_of(1), page_of(2)}},
      {"more than 1000 sites", every_page_full, site_rows(1000), ten_pages},
      {"second page rate limited",
       {{page_of(1), json_reply(site_list(0, 100))}, {page_of(2), Reply{429, {}, "{}"}}},
       "error: Netlify is rate limiting quorvel",
       {page_of(1), page_of(2)}},
      {"an object, not a list",
       {{page_of(1), json_reply(R"({"id":"a","name":"b"})")}},
       "error: unexpected Netlify response",
       {page_of(1)}},
      {"site without name",
       {{page_of(1), json_reply(R"([{"id":"a","name":"b"},{"id":"c"}])")}},
       "error: unexpected Netlify response",
       {page_of(1)}},
  };
  for (const auto& c : cases) expect_listing(account, RemoteInput{{}, "  tok"}, c);
}

TEST(NetlifyDiscovery, OffersTheTokensUser) {
  // The candidate's key is the user's id and its name the full name, else the email, else
  // "Netlify"; a blank full name is kept as it is, not treated as missing.
  const RemoteCase cases[] = {
      {"documented reply",
       {{user, json_reply(read_fixture("netlify/user.json"))}},
       R"([{"key":"52c2b8d2e3a0c85a5e000001","name":"Jane Doe"}])",
       {user}},
      {"no full name",
       {{user, json_reply(R"({"id":"u1","full_name":null,"email":"jane@example.com"})")}},
       R"([{"key":"u1","name":"jane@example.com"}])",
       {user}},
      {"neither", {{user, json_reply(R"({"id":"u1","email":null})")}}, R"([{"key":"u1","name":"Netlify"}])", {user}},
      {"blank full name kept",
       {{user, json_reply(R"({"id":"u1","full_name":" ","email":"j@e.com"})")}},
       R"([{"key":"u1","name":" "}])",
       {user}},
      {"no id", {{user, json_reply(R"({"full_name":"Jane"})")}}, "error: unexpected Netlify response", {user}},
      {"email not text",
       {{user, json_reply(R"({"id":"u1","email":false})")}},
       "error: unexpected Netlify response",
       {user}},
      {"401", {{user, Reply{401, {}, "{}"}}}, "error: Netlify rejected the credentials", {user}},
  };
  for (const auto& c : cases) expect_discovery(account, RemoteInput{{}, "tok"}, c);
}

}  // namespace
