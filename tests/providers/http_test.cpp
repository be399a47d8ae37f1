#include "providers/http.hpp"

#include <gtest/gtest.h>

#include "check_harness.hpp"
#include "http_settings.hpp"
#include "replay_server.hpp"

namespace {

using namespace std::chrono_literals;

TEST(WebsiteCheck, JudgesTheStatusOfTheFinalResponse) {
  const struct {
    const char* name;
    Reply reply;
    std::optional<json> expect;
    Level level;
    const char* detail;
  } cases[] = {
      {"no content", Reply{204, {}, ""}, std::nullopt, Level::ok, "204 · 42 ms"},
      {"followed redirect", redirect_reply(301, "/landing"), std::nullopt, Level::ok, "200 · 42 ms"},
      {"server error", Reply{500, {}, "down"}, std::nullopt, Level::fail, "500 · 42 ms"},
      {"client error", Reply{404, {}, ""}, std::nullopt, Level::fail, "404 · 42 ms"},
      {"expected 404", Reply{404, {}, ""}, 404, Level::ok, "404 · 42 ms"},
      {"expected 404, got 200", Reply{200, {}, ""}, 404, Level::fail, "200 · 42 ms"},
      {"expect as text is ignored", Reply{200, {}, ""}, "503", Level::ok, "200 · 42 ms"},
      {"expect as a fraction is ignored", Reply{200, {}, ""}, 503.5, Level::ok, "200 · 42 ms"},
      {"expect's low 16 bits", Reply{200, {}, ""}, 65'736, Level::ok, "200 · 42 ms"},
      {"body never finishes", Reply{200, {}, "{", 0ms, ReplyFault::stall}, std::nullopt, Level::ok, "200 · 42 ms"},
      {"no head in time", Reply{200, {}, "", 0ms, ReplyFault::silent}, std::nullopt, Level::fail, "timed out"},
      {"connection reset", Reply{200, {}, "", 0ms, ReplyFault::reset}, std::nullopt, Level::fail, "unreachable"},
  };
  for (const auto& c : cases) {
    ReplayServer server;
    server.on("GET", "/site", c.reply);
    server.on("GET", "/landing", Reply{200, {}, "welcome"});
    CheckHarness harness(settings_for(c.reply));
    harness.clock.step = 42ms;
    const auto url = server.base_url() + "/site";
    Settings settings{{"url", url}};
    if (c.expect) settings["expect"] = *c.expect;

    const auto result = harness.check("http", settings);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->level, c.level) << c.name;
    EXPECT_EQ(result->detail, c.detail) << c.name;
    EXPECT_EQ(result->url, url) << c.name;
  }
}

TEST(WebsiteCheck, DropsTheFractionOfAMillisecond) {
  ReplayServer server;
  server.on("GET", "/", Reply{200, {}, ""});
  CheckHarness harness;
  harness.clock.step = 999'900us;
  const auto result = harness.check("http", {{"url", server.base_url() + "/"}});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->detail, "200 · 999 ms");
}

TEST(WebsiteCheck, CannotFetchAnAddressWithoutAScheme) {
  CheckHarness harness;
  const auto result = harness.check("http", {{"url", "example.com"}});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->level, Level::fail);
  EXPECT_EQ(result->detail, "unreachable");
  EXPECT_EQ(result->url, "example.com");
}

TEST(WebsiteCheck, EndsWithAnErrorForAMissingAddress) {
  CheckHarness harness;
  for (const Settings& settings : {Settings{}, Settings{{"url", " \t"}}, Settings{{"url", 7}, {"expect", 200}}}) {
    const auto result = harness.check("http", settings);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "url is missing");
  }
}

}  // namespace
