/*
 * Tests the Supabase provider. It covers read_project's rules for a project given as an object or
 * as a four-value array, and how a check maps a fetched project's status to a Level. It also
 * covers how the project list becomes rows and how discovery proves a pasted token. Replies are
 * the documented fixtures edited through changed, where the marker gone removes a member. Each
 * test registers replies on the replay server, runs the provider through the rig with its stored
 * token for account supabase-1, then reads the recorded requests.
 */
#include "providers/supabase.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "provider_cases.hpp"
#include "provider_rig.hpp"
#include "remote_cases.hpp"

namespace {

using namespace provider_tests;

// Every check outcome, including errors and the no-token case, is expected to carry this link,
// built from the default project ref.
const std::string link = "https://supabase.com/dashboard/project/abcdefghijklmnopqrst";
// The path ends in the same ref the default project_ref setting holds.
const std::string project_path = "/supabase/v1/projects/abcdefghijklmnopqrst";

// The documented project with members replaced, or removed where the change is `gone`.
std::string project(const json& changes) {
  // Returns text so that callers can append trailing data or wrap the project in a list.
  return changed(json::parse(read_fixture("supabase/project.json")), changes).dump();
}

class Supabase : public testing::Test, public ProviderRig {
 protected:
  Supabase() : ProviderRig({"supabase-1", "Supabase", "supabase", {}}) {}
  Result<CheckOutcome> check(Settings settings = {{"project_ref", "abcdefghijklmnopqrst"}}) {
    return check_settings(std::move(settings));
  }
};

// An object needs only name: id and ref default to empty, and a null or missing status reads as no
// status. An array is read by position as id, ref, name, status, and only the status may be null.
TEST(SupabaseProject, ReadsByItsPresenceRules) {
  const struct {
    const char* what;
    std::string text;
    supabase::Project read;
  } cases[] = {
      {"documented",
       read_fixture("supabase/project.json"),
       {"abcdefghijklmnopqrst", "abcdefghijklmnopqrst", "shop-db", "ACTIVE_HEALTHY"}},
      {"name alone", R"({"name":"n"})", {"", "", "n", {}}},
      {"null status", R"({"name":"n","status":null})", {"", "", "n", {}}},
      {"values in order", R"(["i","r","n","PAUSED"])", {"i", "r", "n", "PAUSED"}},
      {"values with null status", R"(["i","r","n",null])", {"i", "r", "n", {}}},
  };
  for (const auto& c : cases) {
    const auto read = decode(c.text, supabase::read_project);
    ASSERT_TRUE(read.ok()) << c.what;
    EXPECT_EQ(read->id, c.read.id) << c.what;
    EXPECT_EQ(read->ref, c.read.ref) << c.what;
    EXPECT_EQ(read->name, c.read.name) << c.what;
    EXPECT_EQ(read->status, c.read.status) << c.what;
  }
}

// Refused cases: a missing or null name, a null id or ref, a non-text status, a duplicated member,
// arrays of three or five values, a null id inside an array, and a bare string.
TEST(SupabaseProject, RefusesWhatItsRulesRefuse) {
  const char* const cases[] = {
      R"({"id":"i","ref":"r"})",    R"({"name":null})",
      R"({"name":"n","ref":null})", R"({"name":"n","id":null})",
      R"({"name":"n","status":1})", R"({"name":"a","name":"b"})",
      R"(["i","r","n"])",           R"(["i","r","n",null,1])",
      R"([null,"r","n",null])",     R"("shop-db")",
  };
  for (const auto* text : cases) EXPECT_FALSE(decode(text, supabase::read_project).ok()) << text;
}

class SupabaseCheck : public Supabase, public testing::WithParamInterface<OutcomeCase> {};

TEST_P(SupabaseCheck, MapsTheProjectStatus) {
  server.on("GET", project_path, GetParam().reply);
  expect_outcome(check(), with_url(GetParam(), link));
}

// This detail is shared by every unreadable reply: a missing name, trailing data, an empty body, a
// list in place of the object, and a body that stalls. A reset connection instead reads as
// unreachable.
const std::string unexpected = "unexpected Supabase response";

// For the detail, underscores become spaces and case is kept. ACTIVE_HEALTHY is ok, COMING_UP and
// GOING_DOWN are running, PAUSED and INACTIVE warn, and INIT_FAILED, ACTIVE_UNHEALTHY and REMOVED
// fail. Matching is case-sensitive, so "active_healthy" and unlisted words such as PAUSE_PENDING
// are unknown but still shown. A check needs neither id nor ref, but it does need name.
INSTANTIATE_TEST_SUITE_P(
    Replies, SupabaseCheck,
    testing::Values(
        OutcomeCase{"healthy", json_reply(read_fixture("supabase/project.json")), Level::ok, "ACTIVE HEALTHY"},
        OutcomeCase{"coming_up", json_reply(project({{"status", "COMING_UP"}})), Level::running, "COMING UP"},
        OutcomeCase{"going_down", json_reply(project({{"status", "GOING_DOWN"}})), Level::running, "GOING DOWN"},
        OutcomeCase{"paused", json_reply(project({{"status", "PAUSED"}})), Level::warn, "PAUSED"},
        OutcomeCase{"inactive", json_reply(project({{"status", "INACTIVE"}})), Level::warn, "INACTIVE"},
        OutcomeCase{"init_failed", json_reply(project({{"status", "INIT_FAILED"}})), Level::fail, "INIT FAILED"},
        OutcomeCase{"unhealthy", json_reply(project({{"status", "ACTIVE_UNHEALTHY"}})), Level::fail,
                    "ACTIVE UNHEALTHY"},
        OutcomeCase{"removed", json_reply(project({{"status", "REMOVED"}})), Level::fail, "REMOVED"},
        OutcomeCase{"lower_case", json_reply(project({{"status", "active_healthy"}})), Level::unknown,
                    "active healthy"},
        OutcomeCase{"unlisted", json_reply(project({{"status", "PAUSE_PENDING"}})), Level::unknown, "PAUSE PENDING"},
        OutcomeCase{"no_status", json_reply(project({{"status", gone}})), Level::unknown, ""},
        OutcomeCase{"null_status", json_reply(project({{"status", nullptr}})), Level::unknown, ""},
        OutcomeCase{"no_id_or_ref", json_reply(project({{"id", gone}, {"ref", gone}})), Level::ok, "ACTIVE HEALTHY"},
        OutcomeCase{"no_name", json_reply(project({{"name", gone}})), Level::unknown, unexpected},
        OutcomeCase{"trailing_data", json_reply(project({}) + " {}"), Level::unknown, unexpected},
        OutcomeCase{"empty_body", json_reply(""), Level::unknown, unexpected},
        OutcomeCase{"list_in_place_of_project", json_reply("[" + project({}) + "]"), Level::unknown, unexpected},
        OutcomeCase{"rejected", Reply{401, {}, R"({"message":"Unauthorized"})"}, Level::unknown,
                    "Supabase rejected the credentials"},
        OutcomeCase{"forbidden", Reply{403, {}, "{}"}, Level::unknown,
                    "the Supabase credentials aren't allowed to read that"},
        OutcomeCase{"deleted", Reply{404, {}, "{}"}, Level::unknown,
                    "Supabase doesn't know that, it may have been deleted"},
        OutcomeCase{"rate_limited", Reply{429, {}, "{}"}, Level::unknown, "Supabase is rate limiting quorvel"},
        OutcomeCase{"server_error", Reply{500, {}, "{}"}, Level::unknown, "Supabase API 500"},
        OutcomeCase{"reset", Reply{200, {}, "", {}, ReplyFault::reset}, Level::unknown, "Supabase unreachable"},
        OutcomeCase{"body_stalls", Reply{200, {}, project({}), {}, ReplyFault::stall}, Level::unknown, unexpected}),
    case_name<OutcomeCase>);

// The project is fetched by path with no query, and the stored token is sent as a bearer token.
TEST_F(Supabase, CheckAsksForTheProjectWithTheStoredToken) {
  server.on("GET", project_path, json_reply(project({})));
  ASSERT_TRUE(check().ok());
  expect_only_get(server, {project_path, "", "Bearer " + stored_token});
}

TEST_F(Supabase, CheckNeedsTheProjectReference) {
  // An empty, whitespace-only or numeric ref fails with the same error before any request is made.
  for (const auto& settings : {Settings{}, Settings{{"project_ref", " \t"}}, Settings{{"project_ref", 42}}}) {
    const auto outcome = check(settings);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "project_ref is missing");
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Supabase, CheckWithoutATokenKeepsTheLink) {
  (void)tokens.delete_secret("supabase-1");
  // Without a token the check still yields an unknown outcome rather than an error. The outcome
  // names the missing keychain entry, and the server sees nothing.
  expect_outcome(check(), {"no token", {}, Level::unknown, R"(no token "supabase-1" in keychain)", link});
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace

namespace {

const std::string projects_path = "/supabase/v1/projects";

// A project list of the documented project with each element's changes applied.
Reply projects(const std::vector<json>& changes) {
  // An empty change object keeps the fixture project unaltered, so {} in changes adds the
  // documented project as it is.
  json list = json::array();
  for (const auto& change : changes) list.push_back(json::parse(project(change)));
  return json_reply(list.dump());
}

std::string row(const std::string& id, const std::string& name, const std::string& status_line) {
  // status_line is inserted raw, so callers pass either a quoted JSON string or null.
  return R"({"id":")" + id + R"(","name":")" + name + R"(","environment_id":null,"environment_name":)" + status_line +
         "}";
}

class SupabaseListing : public Supabase, public testing::WithParamInterface<RemoteCase> {};

// A listing is expected to make exactly one GET with no query, so no paging happens here.
TEST_P(SupabaseListing, ListsEveryProjectInSupabasesOrder) {
  serve(server, GetParam().replies, projects_path);
  EXPECT_EQ(as_text(list({{}, stored_token})), GetParam().answer);
  expect_only_get(server, {projects_path, "", "Bearer " + stored_token});
}

// A row's id is the ref. It falls back to id when the ref is empty or absent, and to empty text
// when both are gone. The status is lower-cased with underscores turned into spaces, unlike a
// check's detail, and becomes null when missing or null. A null ref or a missing name in any
// project fails the whole list, as does an object in place of the array.
INSTANTIATE_TEST_SUITE_P(
    Replies, SupabaseListing,
    testing::Values(
        RemoteCase{"documented", json_reply(read_fixture("supabase/projects.json")),
                   "[" + row("abcdefghijklmnopqrst", "shop-db", R"("active healthy")") + "," +
                       row("zyxwvutsrqponmlkjihg", "analytics", R"("inactive")") + "]"},
        RemoteCase{"id_when_ref_is_empty_or_absent",
                   projects({{{"ref", ""}, {"id", "by-id"}},
                             {{"ref", gone}, {"id", "also-by-id"}},
                             {{"ref", gone}, {"id", gone}}}),
                   "[" + row("by-id", "shop-db", R"("active healthy")") + "," +
                       row("also-by-id", "shop-db", R"("active healthy")") + "," +
                       row("", "shop-db", R"("active healthy")") + "]"},
        RemoteCase{"status_line", projects({{{"status", "Going_Down_NOW"}}, {{"status", nullptr}}, {{"status", gone}}}),
                   "[" + row("abcdefghijklmnopqrst", "shop-db", R"("going down now")") + "," +
                       row("abcdefghijklmnopqrst", "shop-db", "null") + "," +
                       row("abcdefghijklmnopqrst", "shop-db", "null") + "]"},
        RemoteCase{"none", json_reply("[]"), "[]"},
        RemoteCase{"null_ref", projects({{}, {{"ref", nullptr}}}), "error: unexpected Supabase response"},
        RemoteCase{"no_name", projects({{}, {{"name", gone}}}), "error: unexpected Supabase response"},
        RemoteCase{"object_in_place_of_list", json_reply(project({})), "error: unexpected Supabase response"},
        RemoteCase{"rejected", Reply{401, {}, "{}"}, "error: Supabase rejected the credentials"},
        RemoteCase{"server_error", Reply{503, {}, "{}"}, "error: Supabase API 503"}),
    case_name<RemoteCase>);

class SupabaseDiscovery : public Supabase, public testing::WithParamInterface<RemoteCase> {};

// Discovery sends the pasted token on the same listing request and returns the one candidate
// whenever the list reads, whatever projects it holds.
TEST_P(SupabaseDiscovery, ProvesThePastedTokenWhateverItReads) {
  serve(server, GetParam().replies, projects_path);
  EXPECT_EQ(as_text(find({{}, "sbp_pasted"})), GetParam().answer);
  expect_only_get(server, {projects_path, "", "Bearer sbp_pasted"});
}

// The candidate has an empty key and the service's name.
const std::string supabase_candidate = R"([{"key":"","name":"Supabase"}])";

// Any error from the listing is returned in place of the candidate: a refusal, a rate limit, a
// project without a name, or a reset connection.
INSTANTIATE_TEST_SUITE_P(
    Replies, SupabaseDiscovery,
    testing::Values(RemoteCase{"no_projects", json_reply("[]"), supabase_candidate},
                    RemoteCase{"documented", json_reply(read_fixture("supabase/projects.json")), supabase_candidate},
                    RemoteCase{"rejected", Reply{401, {}, "{}"}, "error: Supabase rejected the credentials"},
                    RemoteCase{"rate_limited", Reply{429, {}, "{}"}, "error: Supabase is rate limiting quorvel"},
                    RemoteCase{"no_name", json_reply(R"([{"id":"x"}])"), "error: unexpected Supabase response"},
                    RemoteCase{"reset", Reply{200, {}, "", {}, ReplyFault::reset}, "error: Supabase unreachable"}),
    case_name<RemoteCase>);

}  // namespace
