#include "providers/sentry.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "provider_cases.hpp"
#include "provider_rig.hpp"
#include "remote_cases.hpp"

namespace {

using namespace provider_tests;

const std::string link = "https://sentry.io/organizations/acme/projects/pump-station/";
const std::string issues_path = "/sentry/api/0/projects/acme/pump-station/issues/";

// A reply of n copies of the documented issue.
std::string issues(std::size_t n) {
  const json issue = json::parse(read_fixture("sentry/issues.json")).at(0);
  return json(std::vector<json>(n, issue)).dump();
}

class Sentry : public testing::Test, public ProviderRig {
 protected:
  Sentry() : ProviderRig({"sentry-1", "Sentry", "sentry", {{"org", "acme"}}}) {}
  Result<CheckOutcome> check(Settings settings = {{"project_slug", "pump-station"}}) {
    return check_settings(std::move(settings));
  }
};

class SentryCheck : public Sentry, public testing::WithParamInterface<OutcomeCase> {};

TEST_P(SentryCheck, CountsTheUnresolvedIssues) {
  server.on("GET", issues_path, GetParam().reply);
  expect_outcome(check(), with_url(GetParam(), link));
}

const std::string unexpected = "unexpected Sentry response";

INSTANTIATE_TEST_SUITE_P(
    Replies, SentryCheck,
    testing::Values(
        OutcomeCase{"none", json_reply("[]"), Level::ok, "no unresolved issues in the last 24 h"},
        OutcomeCase{"one", json_reply(read_fixture("sentry/issues.json")), Level::warn,
                    "1 unresolved issue in the last 24 h"},
        OutcomeCase{"nine", json_reply(issues(9)), Level::warn, "9 unresolved issues in the last 24 h"},
        OutcomeCase{"ten", json_reply(issues(10)), Level::fail, "10 unresolved issues in the last 24 h"},
        OutcomeCase{"ninety_nine", json_reply(issues(99)), Level::fail, "99 unresolved issues in the last 24 h"},
        OutcomeCase{"full_page", json_reply(issues(100)), Level::fail, "100+ unresolved issues in the last 24 h"},
        OutcomeCase{"any_values_count", json_reply("[1, null, \"x\"]"), Level::warn,
                    "3 unresolved issues in the last 24 h"},
        OutcomeCase{"error_document", json_reply(R"({"detail":"Invalid token"})"), Level::unknown, unexpected},
        OutcomeCase{"trailing_data", json_reply("[] []"), Level::unknown, unexpected},
        OutcomeCase{"malformed", json_reply("[{]"), Level::unknown, unexpected},
        OutcomeCase{"rejected", Reply{401, {}, R"({"detail":"Invalid token"})"}, Level::unknown,
                    "Sentry rejected the credentials"},
        OutcomeCase{"forbidden", Reply{403, {}, "{}"}, Level::unknown,
                    "the Sentry credentials aren't allowed to read that"},
        OutcomeCase{"unknown_project", Reply{404, {}, R"({"detail":"The requested resource does not exist"})"},
                    Level::unknown, "Sentry doesn't know that, it may have been deleted"},
        OutcomeCase{"rate_limited", Reply{429, {}, "{}"}, Level::unknown, "Sentry is rate limiting quorvel"},
        OutcomeCase{"server_error", Reply{500, {}, "{}"}, Level::unknown, "Sentry API 500"},
        OutcomeCase{"reset", Reply{200, {}, "", {}, ReplyFault::reset}, Level::unknown, "Sentry unreachable"}),
    case_name<OutcomeCase>);

TEST_F(Sentry, CheckAsksForOnePageOfUnresolvedIssues) {
  server.on("GET", issues_path, json_reply("[]"));
  ASSERT_TRUE(check().ok());
  // The colon travels form-encoded; the order is query, statsPeriod, limit.
  const std::string query = "query=is%3Aunresolved&statsPeriod=24h&limit=100";
  expect_only_get(server, {issues_path, query, "Bearer " + stored_token});
}

TEST_F(Sentry, CheckNeedsTheOrganizationThenTheProjectSlug) {
  const struct {
    Settings account;
    Settings service;
    std::string error;
  } cases[] = {
      {{}, {{"project_slug", "pump-station"}}, "org is missing"},
      {{{"org", "  "}}, {}, "org is missing"},
      {{{"org", "acme"}}, {}, "project_slug is missing"},
      // The item's own project field never stands in for the slug.
      {{{"org", "acme"}}, {{"project", "pump-station"}}, "project_slug is missing"},
      {{{"org", "acme"}}, {{"project_slug", 7}}, "project_slug is missing"},
  };
  for (const auto& c : cases) {
    account.settings = c.account;
    const auto outcome = check(c.service);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), c.error);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Sentry, CheckWithoutATokenKeepsTheLink) {
  (void)tokens.delete_secret("sentry-1");
  expect_outcome(check(), {"no token", {}, Level::unknown, R"(no token "sentry-1" in keychain)", link});
}

}  // namespace

namespace {

const std::string projects_path = "/sentry/api/0/organizations/acme/projects/";
const std::string organizations_path = "/sentry/api/0/organizations/";
const std::string unreadable = "error: unexpected Sentry response";

class SentryListing : public Sentry, public testing::WithParamInterface<RemoteCase> {};

TEST_P(SentryListing, ListsTheOrganizationsProjectsBySlug) {
  serve(server, GetParam().replies, projects_path);
  EXPECT_EQ(as_text(list({{{"org", "acme"}}, stored_token})), GetParam().answer);
  expect_only_get(server, {projects_path, "", "Bearer " + stored_token});
}

INSTANTIATE_TEST_SUITE_P(
    Replies, SentryListing,
    testing::Values(
        RemoteCase{"documented", json_reply(read_fixture("sentry/projects.json")),
                   R"([{"id":"prime-mover","name":"Prime Mover","environment_id":null,"environment_name":null},)"
                   R"({"id":"pump-station","name":"Pump Station","environment_id":null,"environment_name":null}])"},
        RemoteCase{"none", json_reply("[]"), "[]"},
        RemoteCase{"kept_as_sent", json_reply(R"([{"slug":" Web ","name":""}])"),
                   R"([{"id":" Web ","name":"","environment_id":null,"environment_name":null}])"},
        RemoteCase{"no_slug", json_reply(R"([{"slug":"a","name":"A"},{"name":"B"}])"), unreadable},
        RemoteCase{"null_name", json_reply(R"([{"slug":"a","name":null}])"), unreadable},
        RemoteCase{"element_not_a_record", json_reply(R"(["a"])"), unreadable},
        RemoteCase{"slug_twice", json_reply(R"([{"slug":"a","slug":"b","name":"A"}])"), unreadable},
        RemoteCase{"trailing_data", json_reply("[] x"), unreadable},
        RemoteCase{"unknown_org", Reply{404, {}, R"({"detail":"The requested resource does not exist"})"},
                   "error: Sentry doesn't know that, it may have been deleted"},
        RemoteCase{"revoked", Reply{401, {}, "{}"}, "error: Sentry rejected the credentials"}),
    case_name<RemoteCase>);

TEST_F(Sentry, ListingPutsTheOrganizationInThePathAsStored) {
  server.on("GET", "/sentry/api/0/organizations/acme%2Fx/projects/", json_reply("[]"));
  EXPECT_EQ(as_text(list({{{"org", "acme%2Fx"}}, stored_token})), "[]");
}

class SentryDiscovery : public Sentry, public testing::WithParamInterface<RemoteCase> {};

TEST_P(SentryDiscovery, OffersEveryOrganizationTheTokenCanRead) {
  serve(server, GetParam().replies, organizations_path);
  EXPECT_EQ(as_text(find({{}, "sntryu_pasted"})), GetParam().answer);
  expect_only_get(server, {organizations_path, "", "Bearer sntryu_pasted"});
}

INSTANTIATE_TEST_SUITE_P(
    Replies, SentryDiscovery,
    testing::Values(RemoteCase{"documented", json_reply(read_fixture("sentry/organizations.json")),
                               R"([{"key":"the-interstellar-jurisdiction","name":"The Interstellar Jurisdiction"},)"
                               R"({"key":"acme","name":"Acme"}])"},
                    RemoteCase{"none", json_reply("[]"), "error: This token can't see any organization"},
                    RemoteCase{"no_name", json_reply(R"([{"slug":"acme"}])"), unreadable},
                    RemoteCase{"object_in_place_of_list", json_reply(R"({"slug":"acme","name":"Acme"})"), unreadable},
                    RemoteCase{"forbidden", Reply{403, {}, "{}"},
                               "error: the Sentry credentials aren't allowed to read that"},
                    RemoteCase{"rate_limited", Reply{429, {}, "{}"}, "error: Sentry is rate limiting quorvel"},
                    RemoteCase{"server_error", Reply{500, {}, "{}"}, "error: Sentry API 500"}),
    case_name<RemoteCase>);

}  // namespace
