#include "providers/betterstack.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "provider_cases.hpp"
#include "provider_rig.hpp"
#include "remote_cases.hpp"
#include "replay_server.hpp"

using namespace provider_tests;

namespace {

constexpr const char* monitor_path = "/betterstack/api/v2/monitors/238";
constexpr const char* link = "https://uptime.betterstack.com/";
const std::string unexpected = "unexpected Better Stack response";

// The documented monitor answer with its attributes replaced.
std::string with_attributes(const json& attributes) {
  json reply = json::parse(read_fixture("betterstack/monitor.json"));
  reply["data"]["attributes"] = attributes;
  return reply.dump();
}

class BetterStack : public testing::Test, public ProviderRig {
 protected:
  BetterStack() : ProviderRig({"betterstack-1", "Better Stack", "betterstack", {}}, "bs_token") {}
  Result<CheckOutcome> check(Settings settings = {{"monitor_id", "238"}}) {
    return ProviderRig::check({"Shop", "p", "betterstack", account.id, std::move(settings)});
  }

  std::string list() { return as_text(ProviderRig::list(RemoteInput{{}, "bs_token"})); }
  std::string discover() { return as_text(find(RemoteInput{{}, "pasted"})); }
};

constexpr const char* monitors_path = "/betterstack/api/v2/monitors";

// A page of monitors as Better Stack lists them; `monitors` are JSON texts.
std::string page_of(const std::vector<std::string>& monitors) {
  json data = json::array();
  for (const auto& monitor : monitors) data.push_back(json::parse(monitor));
  return json{{"data", data},
              {"pagination", {{"first", nullptr}, {"last", nullptr}, {"prev", nullptr}, {"next", nullptr}}}}
      .dump();
}

TEST_F(BetterStack, RepliesGiveLevelDetailAndTheDashboardLink) {
  const OutcomeCase cases[] = {
      {"documented, up", json_reply(read_fixture("betterstack/monitor.json")), Level::ok, "up"},
      {"down", json_reply(with_attributes({{"status", "down"}})), Level::fail, "down"},
      {"pending", json_reply(with_attributes({{"status", "pending"}})), Level::running, "pending"},
      {"validating", json_reply(with_attributes({{"status", "validating"}})), Level::running, "validating"},
      {"maintenance", json_reply(with_attributes({{"status", "maintenance"}})), Level::warn, "maintenance"},
      {"paused", json_reply(with_attributes({{"status", "paused"}})), Level::unknown, "paused"},
      {"other case", json_reply(with_attributes({{"status", "Up"}})), Level::unknown, "Up"},
      {"blanks kept", json_reply(with_attributes({{"status", " up"}})), Level::unknown, " up"},
      {"no status", json_reply(with_attributes(json::object())), Level::unknown, ""},
      {"status null", json_reply(with_attributes({{"status", nullptr}})), Level::unknown, ""},
      {"no attributes", json_reply(R"({"data":{"id":"238","type":"monitor"}})"), Level::unknown, unexpected},
      {"attributes null", json_reply(R"({"data":{"id":"238","attributes":null}})"), Level::unknown, unexpected},
      {"id as a number", json_reply(R"({"data":{"id":238,"attributes":{"status":"up"}}})"), Level::unknown, unexpected},
      {"no data", json_reply(R"({"errors":"not found"})"), Level::unknown, unexpected},
      {"data null", json_reply(R"({"data":null})"), Level::unknown, unexpected},
      {"status as a number", json_reply(with_attributes({{"status", 1}})), Level::unknown, unexpected},
      {"member twice", json_reply(R"({"data":{"id":"1","id":"2","attributes":{}}})"), Level::unknown, unexpected},
      {"second value", json_reply(read_fixture("betterstack/monitor.json") + "[]"), Level::unknown, unexpected},
      {"401", json_reply(R"({"errors":"Invalid Team API token"})", 401), Level::unknown,
       "Better Stack rejected the credentials"},
      {"403", json_reply("{}", 403), Level::unknown, "the Better Stack credentials aren't allowed to read that"},
      {"404", json_reply("{}", 404), Level::unknown, "Better Stack doesn't know that, it may have been deleted"},
      {"429", json_reply("{}", 429), Level::unknown, "Better Stack is rate limiting quorvel"},
      {"502", json_reply("{}", 502), Level::unknown, "Better Stack API 502"},
  };
  for (const auto& c : cases) {
    server.on("GET", monitor_path, c.reply);
    expect_outcome(check(), with_url(c, link));
  }
}

TEST_F(BetterStack, AsksForTheMonitorWithTheToken) {
  server.on("GET", monitor_path, json_reply(read_fixture("betterstack/monitor.json")));
  ASSERT_TRUE(check());
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  expect_get(seen[0], {monitor_path, "", "Bearer bs_token"});
}

TEST_F(BetterStack, MissingMonitorIdEndsTheCheck) {
  for (const auto& settings : {Settings{}, Settings{{"monitor_id", "\u00a0"}}, Settings{{"monitor_id", 238}}}) {
    const auto outcome = check(settings);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "monitor_id is missing");
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(BetterStack, NoAnswerAndNoTokenKeepTheLink) {
  server.on("GET", monitor_path, Reply{200, {}, "", {}, ReplyFault::reset});
  auto outcome = check();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->detail, "Better Stack unreachable");
  EXPECT_EQ(outcome->url, link);

  (void)tokens.delete_secret("betterstack-1");
  outcome = check();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->detail, R"(no token "betterstack-1" in keychain)");
  EXPECT_EQ(outcome->url, link);
}

TEST_F(BetterStack, ListsTheFirstPageInBetterStacksOrder) {
  const RemoteCase cases[] = {
      {"documented, name null falls back to the id", json_reply(read_fixture("betterstack/monitors.json")),
       R"([{"id":"238","name":"Shop front","environment_id":null,"environment_name":"https://shop.example.com"},)"
       R"({"id":"241","name":"241","environment_id":null,"environment_name":"https://api.example.com/health"}])"},
      {"empty name kept, no address",
       json_reply(page_of({R"({"id":"7","attributes":{"pronounceable_name":""}})",
                           R"({"id":"7","attributes":{"pronounceable_name":"B","url":null}})"})),
       R"([{"id":"7","name":"","environment_id":null,"environment_name":null},)"
       R"({"id":"7","name":"B","environment_id":null,"environment_name":null}])"},
      {"no monitors", json_reply(page_of({})), "[]"},
      {"a monitor without attributes", json_reply(page_of({R"({"id":"7","attributes":{}})", R"({"id":"8"})"})),
       "error: unexpected Better Stack response"},
      {"an id as a number", json_reply(page_of({R"({"id":7,"attributes":{}})"})),
       "error: unexpected Better Stack response"},
      {"no data", json_reply(R"({"pagination":{}})"), "error: unexpected Better Stack response"},
      {"rejected", json_reply(R"({"errors":"Invalid Team API token"})", 401),
       "error: Better Stack rejected the credentials"},
  };
  for (const auto& c : cases) {
    serve(server, c.replies, monitors_path);
    EXPECT_EQ(list(), c.answer) << c.name;
  }
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), std::size(cases));
  expect_get(seen[0], {monitors_path, "per_page=250", "Bearer bs_token"});
}

TEST_F(BetterStack, ListingAsksForOnePageOnly) {
  server.on("GET", monitors_path, [](const RecordedRequest&) {
    std::vector<std::string> monitors;
    for (int id = 1; id <= 250; ++id) monitors.push_back(R"({"id":")" + std::to_string(id) + R"(","attributes":{}})");
    json page = json::parse(page_of(monitors));
    page["pagination"]["next"] = "https://uptime.betterstack.com/api/v2/monitors?page=2&per_page=250";
    return json_reply(page.dump());
  });
  const auto rows = ProviderRig::list(RemoteInput{{}, "bs_token"});
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(rows->size(), 250u);
  EXPECT_EQ(rows->back().name, "250");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(BetterStack, DiscoveryReadsOneMonitorWithThePastedToken) {
  const RemoteCase cases[] = {
      {"documented", json_reply(read_fixture("betterstack/monitors.json")), R"([{"key":"","name":"Better Stack"}])"},
      {"no monitors", json_reply(page_of({})), R"([{"key":"","name":"Better Stack"}])"},
      {"unreadable", json_reply(R"({"data":{}})"), "error: unexpected Better Stack response"},
      {"rejected", json_reply("{}", 401), "error: Better Stack rejected the credentials"},
  };
  for (const auto& c : cases) {
    serve(server, c.replies, monitors_path);
    EXPECT_EQ(discover(), c.answer) << c.name;
  }
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), std::size(cases));
  EXPECT_EQ(seen[0].query, "per_page=1");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer pasted");
}

}  // namespace
