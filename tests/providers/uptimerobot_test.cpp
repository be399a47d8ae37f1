/*
 * Tests the UptimeRobot provider, which posts a form-encoded getMonitors request carrying the key
 * in the body. A check reads one monitor's numeric status. A listing pages through monitors fifty
 * at a time, up to ten pages, and discovery reads a single page with a pasted key. Replies are the
 * documented fixtures, edited by one_monitor or generated per page by serve_monitors. The tests
 * inspect the method, path, headers and exact form body the replay server recorded. The last test
 * runs keys through the command frames to show that only the pasted key is trimmed.
 */
#include "providers/uptimerobot.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "fixtures.hpp"
#include "provider_cases.hpp"
#include "provider_rig.hpp"
#include "remote_cases.hpp"
#include "replay_server.hpp"
#include "test_certs.hpp"

using namespace provider_tests;

namespace {

constexpr const char* monitors_path = "/uptimerobot/v2/getMonitors";
// A single dashboard link, not one per monitor. Every check outcome is expected to carry it,
// including errors and the no-token case.
constexpr const char* link = "https://dashboard.uptimerobot.com/";
// The key holds "+", "/" and a space, which form encoding must escape. They appear in the body as
// %2B, %2F and "+".
constexpr const char* key = "u123-a+b/c d";

// A successful answer holding the documented first monitor with `changes` applied.
std::string one_monitor(const json& changes) {
  json reply = json::parse(read_fixture("uptimerobot/get_monitors.json"));
  // Only the first monitor is kept, so the answer holds one monitor with the changes merged over
  // its members.
  json monitor = reply["monitors"][0];
  for (const auto& [name, member] : changes.items()) monitor[name] = member;
  reply["monitors"] = json::array({monitor});
  return reply.dump();
}

class UptimeRobot : public testing::Test, public ProviderRig {
 protected:
  UptimeRobot() : ProviderRig({"uptimerobot-1", "UptimeRobot", "uptimerobot", {}}, key) {}
  // The default monitor_id is the fixture's first monitor.
  Result<CheckOutcome> check(Settings settings = {{"monitor_id", "777749809"}}) {
    const Service service{"Shop", "p", "uptimerobot", "uptimerobot-1", std::move(settings)};
    const Account account{"uptimerobot-1", "UptimeRobot", "uptimerobot", {}};
    return ProviderRig::check(service, account);
  }

  std::string list() { return as_text(ProviderRig::list(RemoteInput{{}, key})); }
  // discover uses a different key from list, so the recorded body shows which key was sent.
  std::string discover() { return as_text(ProviderRig::find(RemoteInput{{}, "pasted"})); }
  // The account holds `total` monitors with ids from 1000; each page answers from its offset.
  void serve_monitors(std::uint64_t total) {
    // Each page answers with ids from 1000+offset up to, but not including, 1000+min(total,
    // offset+50), all with status 2. For example, total 120 at offset 100 gives ids 1100 to 1119,
    // twenty monitors.
    server.on("POST", monitors_path, [total](const RecordedRequest& request) {
      const auto at = request.body.find("&offset=");
      // The offset is the number after "&offset=", whose length is 8. stoull stops at the first
      // non-digit, so any field after it is ignored.
      const std::uint64_t offset = std::stoull(request.body.substr(at + 8));
      json monitors = json::array();
      for (std::uint64_t id = 1000 + offset; id < 1000 + std::min(total, offset + 50); ++id) {
        monitors.push_back({{"id", id}, {"friendly_name", "m" + std::to_string(id)}, {"status", 2}});
      }
      return json_reply(json{{"stat", "ok"}, {"monitors", monitors}}.dump());
    });
  }
};

// The form body of a listing's page: the key, then no monitors field.
std::string page_body(std::uint64_t offset) {
  // Unlike a check's body, a listing page carries no monitors field. The offset grows by 50 per
  // page.
  return "api_key=u123-a%2Bb%2Fc+d&format=json&limit=50&offset=" + std::to_string(offset);
}

TEST_F(UptimeRobot, RepliesGiveLevelDetailAndTheDashboardLink) {
  const std::string unexpected = "unexpected UptimeRobot response";
  // Status 2 is ok as "up", 8 warns and 9 fails. Every other number from 0 to 255 is unknown: 0
  // reads "paused" and the rest "not checked yet". Numbers outside 0 to 255, fractions and text
  // are unreadable. A missing, null or empty monitors list means the monitor is unknown. Any stat
  // other than exactly "ok" is a refusal that shows error.message as sent, or "request refused".
  // HTTP errors show only the code, even when the body says "fail".
  const OutcomeCase cases[] = {
      {"documented, first is up", json_reply(read_fixture("uptimerobot/get_monitors.json")), Level::ok, "up"},
      {"seems down", json_reply(one_monitor({{"status", 8}})), Level::warn, "seems down"},
      {"down", json_reply(one_monitor({{"status", 9}})), Level::fail, "down"},
      {"paused", json_reply(one_monitor({{"status", 0}})), Level::unknown, "paused"},
      {"not checked yet", json_reply(one_monitor({{"status", 1}})), Level::unknown, "not checked yet"},
      {"between the known numbers", json_reply(one_monitor({{"status", 5}})), Level::unknown, "not checked yet"},
      {"largest number", json_reply(one_monitor({{"status", 255}})), Level::unknown, "not checked yet"},
      {"url null", json_reply(one_monitor({{"url", nullptr}})), Level::ok, "up"},
      {"no monitors member", json_reply(R"({"stat":"ok"})"), Level::unknown, "UptimeRobot doesn't know that monitor"},
      {"monitors null", json_reply(R"({"stat":"ok","monitors":null})"), Level::unknown,
       "UptimeRobot doesn't know that monitor"},
      {"no monitors", json_reply(R"({"stat":"ok","pagination":{"offset":0,"limit":50,"total":0},"monitors":[]})"),
       Level::unknown, "UptimeRobot doesn't know that monitor"},
      {"key refused", json_reply(read_fixture("uptimerobot/api_key_not_found.json")), Level::unknown,
       "UptimeRobot: api_key not found."},
      {"message shown as sent", json_reply(R"({"stat":"fail","error":{"message":"<b>limit</b> & more"}})"),
       Level::unknown, "UptimeRobot: <b>limit</b> & more"},
      {"refused without error", json_reply(R"({"stat":"fail"})"), Level::unknown, "UptimeRobot: request refused"},
      {"error null", json_reply(R"({"stat":"fail","error":null})"), Level::unknown, "UptimeRobot: request refused"},
      {"message null", json_reply(R"({"stat":"fail","error":{"type":"x","message":null}})"), Level::unknown,
       "UptimeRobot: request refused"},
      {"stat in capitals", json_reply(R"({"stat":"OK","monitors":[]})"), Level::unknown,
       "UptimeRobot: request refused"},
      {"no stat", json_reply(R"({"monitors":[]})"), Level::unknown, unexpected},
      {"status past 255", json_reply(one_monitor({{"status", 256}})), Level::unknown, unexpected},
      {"status negative", json_reply(one_monitor({{"status", -1}})), Level::unknown, unexpected},
      {"status with a fraction", json_reply(one_monitor({{"status", 2.5}})), Level::unknown, unexpected},
      {"status as text", json_reply(one_monitor({{"status", "2"}})), Level::unknown, unexpected},
      {"id as text", json_reply(one_monitor({{"id", "777749809"}})), Level::unknown, unexpected},
      {"a later monitor malformed",
       json_reply(R"({"stat":"ok","monitors":[{"id":1,"friendly_name":"a","status":2},)"
                  R"({"id":2,"status":2}]})"),
       Level::unknown, unexpected},
      {"error not an object", json_reply(R"({"stat":"fail","error":"no"})"), Level::unknown, unexpected},
      {"member twice", json_reply(R"({"stat":"ok","stat":"fail"})"), Level::unknown, unexpected},
      {"second value", json_reply(R"({"stat":"ok"} {})"), Level::unknown, unexpected},
      {"not JSON", json_reply("<html>busy</html>"), Level::unknown, unexpected},
      {"401", json_reply("{}", 401), Level::unknown, "UptimeRobot API 401"},
      {"404", json_reply("{}", 404), Level::unknown, "UptimeRobot API 404"},
      {"429", json_reply(R"({"stat":"fail"})", 429), Level::unknown, "UptimeRobot API 429"},
      {"503", json_reply("{}", 503), Level::unknown, "UptimeRobot API 503"},
  };
  for (const auto& c : cases) {
    // Each case registers its reply over the previous one and runs the same check again.
    server.on("POST", monitors_path, c.reply);
    expect_outcome(check(), with_url(c, link));
  }
}

TEST_F(UptimeRobot, PostsTheKeyInTheFormBodyOnly) {
  server.on("POST", monitors_path, json_reply(read_fixture("uptimerobot/get_monitors.json")));
  // A dash-joined id passes through unchanged into the monitors field.
  ASSERT_TRUE(check({{"monitor_id", "777749809-777712827"}}));
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, monitors_path);
  // The key travels only in the body. There is no query, no Authorization header and no Accept
  // header.
  EXPECT_EQ(seen[0].query, "");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(seen[0].body, "api_key=u123-a%2Bb%2Fc+d&format=json&limit=50&offset=0&monitors=777749809-777712827");
  EXPECT_FALSE(seen[0].header("Authorization"));
  EXPECT_EQ(seen[0].header("Accept"), std::nullopt);
}

TEST_F(UptimeRobot, ARedirectToAnotherHostGetsNeitherBodyNorKey) {
  ReplayServer elsewhere;
  // Both methods are registered because the replay host may receive either POST or GET after a
  // redirect.
  for (const char* method : {"POST", "GET"}) {
    elsewhere.on(method, "/moved", json_reply(read_fixture("uptimerobot/get_monitors.json")));
  }
  // Each redirect code is followed to the other host, and the check still returns an outcome.
  for (const int status : {301, 302, 307, 308}) {
    server.on("POST", monitors_path, redirect_reply(status, elsewhere.base_url() + "/moved"));
    ASSERT_TRUE(check()) << status;
  }
  const auto arrived = elsewhere.requests();
  ASSERT_EQ(arrived.size(), 4u);
  for (const auto& request : arrived) {
    EXPECT_EQ(request.body, "") << request.method;
    // Every header value is searched for the key's start, so a key copied into any header would be
    // caught.
    for (const auto& [name, value] : request.headers) EXPECT_EQ(value.find("u123"), std::string::npos) << name;
  }
  EXPECT_EQ(arrived[2].method, "POST");  // 307 and 308 keep the method, not the body
  EXPECT_EQ(arrived[3].method, "POST");
}

TEST_F(UptimeRobot, MissingMonitorIdEndsTheCheck) {
  // An absent, blank or numeric id gives the same error, and no request reaches the server.
  for (const auto& settings : {Settings{}, Settings{{"monitor_id", " "}}, Settings{{"monitor_id", 777749809}}}) {
    const auto outcome = check(settings);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "monitor_id is missing");
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(UptimeRobot, NoAnswerAndNoTokenKeepTheLink) {
  // A reset connection still yields an outcome rather than an error, reading as unreachable with
  // the link kept.
  server.on("POST", monitors_path, Reply{200, {}, "", {}, ReplyFault::reset});
  auto outcome = check();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->detail, "UptimeRobot unreachable");
  EXPECT_EQ(outcome->url, link);

  (void)tokens.delete_secret("uptimerobot-1");
  // With the token deleted, the check reports the missing keychain entry as unknown and keeps the
  // link.
  outcome = check();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->level, Level::unknown);
  EXPECT_EQ(outcome->detail, R"(no token "uptimerobot-1" in keychain)");
  EXPECT_EQ(outcome->url, link);
}

// Each page asks for 50, and a page shorter than 50 ends the listing, so exactly 50 monitors need
// a second, empty page. Ten pages is the cap, so 800 monitors give 500 rows. For example, 120
// monitors take pages at offsets 0, 50 and 100, returning 50, 50 and 20.
TEST_F(UptimeRobot, ListsPagesOfFiftyUpToTen) {
  const struct {
    std::uint64_t total;
    std::size_t pages;
    std::size_t rows;
  } cases[] = {{0, 1, 0}, {49, 1, 49}, {50, 2, 50}, {120, 3, 120}, {800, 10, 500}};
  // The server keeps requests across cases, so asked_before marks where this case's requests
  // begin.
  std::size_t asked_before = 0;
  for (const auto& c : cases) {
    serve_monitors(c.total);
    const auto rows = ProviderRig::list(RemoteInput{{}, key});
    ASSERT_TRUE(rows) << c.total << ": " << rows.error();
    ASSERT_EQ(rows->size(), c.rows) << c.total;
    // Rows keep the server's order, so ids run from 1000 with no gap across pages.
    for (std::size_t i = 0; i < rows->size(); ++i) EXPECT_EQ((*rows)[i].id, std::to_string(1000 + i)) << c.total;

    const auto seen = server.requests();
    ASSERT_EQ(seen.size() - asked_before, c.pages) << c.total;
    for (std::size_t page = 0; page < c.pages; ++page) {
      const auto& request = seen[asked_before + page];
      EXPECT_EQ(request.method, "POST");
      EXPECT_EQ(request.path, monitors_path);
      EXPECT_EQ(request.body, page_body(page * 50)) << c.total;
      EXPECT_FALSE(request.header("Authorization"));
      EXPECT_FALSE(request.header("Accept"));
    }
    asked_before = seen.size();
  }
}

// A row takes the monitor id as text, friendly_name as name and url as environment_name, which is
// null when the url is absent or null. Ids 0 and 2^64−1 both read. A missing monitors member lists
// nothing. Refusals, text ids, missing names and HTTP errors each become one error text.
TEST_F(UptimeRobot, ListingRowsOrOneErrorText) {
  const RemoteCase cases[] = {
      {"documented", json_reply(read_fixture("uptimerobot/get_monitors.json")),
       R"([{"id":"777749809","name":"Shop front","environment_id":null,"environment_name":"https://shop.example.com"},)"
       R"({"id":"777712827","name":"Mail relay","environment_id":null,"environment_name":"mail.example.com"}])"},
      {"no address",
       json_reply(R"({"stat":"ok","monitors":[{"id":0,"friendly_name":"a","status":0},)"
                  R"({"id":18446744073709551615,"friendly_name":"b","url":null,"status":9}]})"),
       R"([{"id":"0","name":"a","environment_id":null,"environment_name":null},)"
       R"({"id":"18446744073709551615","name":"b","environment_id":null,"environment_name":null}])"},
      {"no monitors member", json_reply(R"({"stat":"ok"})"), "[]"},
      {"key refused", json_reply(read_fixture("uptimerobot/api_key_not_found.json")),
       "error: UptimeRobot: api_key not found."},
      {"refused without message", json_reply(R"({"stat":"fail","error":{}})"), "error: UptimeRobot: request refused"},
      {"id as text", json_reply(one_monitor({{"id", "777749809"}})), "error: unexpected UptimeRobot response"},
      {"no friendly name", json_reply(R"({"stat":"ok","monitors":[{"id":1,"status":2}]})"),
       "error: unexpected UptimeRobot response"},
      {"rate limited", json_reply("{}", 429), "error: UptimeRobot API 429"},
  };
  for (const auto& c : cases) {
    serve(server, c.replies, monitors_path, "POST");
    EXPECT_EQ(list(), c.answer) << c.name;
  }
}

TEST_F(UptimeRobot, AFailingLaterPageDropsTheEarlierRows) {
  // Only the first page's body gets monitors, and every other request gets HTTP 500. Fifty
  // monitors fill that page, so a second page is requested. Its failure discards the 50 rows
  // already read, and only the error is returned.
  server.on("POST", monitors_path, [](const RecordedRequest& request) {
    if (request.body != page_body(0)) return json_reply("{}", 500);
    json monitors = json::array();
    for (int id = 1; id <= 50; ++id) monitors.push_back({{"id", id}, {"friendly_name", "m"}, {"status", 2}});
    return json_reply(json{{"stat", "ok"}, {"monitors", monitors}}.dump());
  });
  EXPECT_EQ(list(), "error: UptimeRobot API 500");
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(UptimeRobot, DiscoveryReadsOnePageWithThePastedKey) {
  // Discovery returns one candidate with an empty key and the service's name whenever the page
  // reads; otherwise it returns that page's error.
  const RemoteCase cases[] = {
      {"documented", json_reply(read_fixture("uptimerobot/get_monitors.json")), R"([{"key":"","name":"UptimeRobot"}])"},
      {"no monitors", json_reply(R"({"stat":"ok","monitors":[]})"), R"([{"key":"","name":"UptimeRobot"}])"},
      {"key refused", json_reply(read_fixture("uptimerobot/api_key_not_found.json")),
       "error: UptimeRobot: api_key not found."},
      {"unreadable", json_reply(R"({"stat":1})"), "error: unexpected UptimeRobot response"},
      {"rejected", json_reply("{}", 401), "error: UptimeRobot API 401"},
  };
  for (const auto& c : cases) {
    serve(server, c.replies, monitors_path, "POST");
    EXPECT_EQ(discover(), c.answer) << c.name;
  }
  const auto seen = server.requests();
  // There is exactly one request per case. The key "pasted" needs no escaping in the body.
  ASSERT_EQ(seen.size(), std::size(cases));
  EXPECT_EQ(seen[0].body, "api_key=pasted&format=json&limit=50&offset=0");
}

// Through the commands' frames: the pasted key arrives trimmed, the stored one as stored.
TEST_F(UptimeRobot, FramesHandOverThePastedKeyTrimmedAndTheStoredOneAsStored) {
  server.on("POST", monitors_path, json_reply(R"({"stat":"ok","monitors":[]})"));
  // The pasted key is trimmed to "u1 key", and its inner space is form-encoded as "+".
  const auto found = ProviderRig::discover(" \n u1 key\t", json(nullptr));
  EXPECT_EQ(as_text(found), R"([{"key":"","name":"UptimeRobot"}])");

  TempDir dir;
  // This services file declares account ur-1, so list_remote_items can find the account and read
  // its stored token.
  std::ofstream(dir.path() / "services.toml") << "[[account]]\nid = \"ur-1\"\nname = \"UR\"\nkind = \"uptimerobot\"\n";
  // The stored key keeps its surrounding spaces when sent, so the body starts with "api_key=+u2+".
  ASSERT_TRUE(tokens.store_secret("ur-1", " u2 "));
  const auto rows =
      run(list_remote_items(registered_listings(), dir.path(), tokens, test_loop(), hosts, clock, "ur-1"));
  EXPECT_EQ(as_text(rows), "[]");

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].body, "api_key=u1+key&format=json&limit=50&offset=0");
  EXPECT_EQ(seen[1].body, "api_key=+u2+&format=json&limit=50&offset=0");
}

}  // namespace
