#include "tray/bridge_message.hpp"

#include <gtest/gtest.h>

#include "common/json.hpp"

namespace {

TEST(BridgeMessage, ReadsInvocationsAndLinks) {
  auto invoke = read_bridge_message(R"({"type":"invoke","command":"has_token","args":{"account":"github-1"}})");
  ASSERT_TRUE(invoke);
  const auto& call = std::get<InvokeMessage>(*invoke);
  EXPECT_EQ(call.command, "has_token");
  EXPECT_EQ(call.args_json, R"({"account":"github-1"})");

  auto bare = read_bridge_message(R"({"type":"invoke","command":"refresh"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(std::get<InvokeMessage>(*bare).args_json, "{}");

  auto open = read_bridge_message(R"({"type":"open","url":"https://example.com/a"})");
  ASSERT_TRUE(open);
  EXPECT_EQ(std::get<OpenMessage>(*open).url, "https://example.com/a");
}

TEST(BridgeMessage, RefusesWhatTheScriptNeverSends) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "unreadable bridge message"},
      {"[1]", "unreadable bridge message"},
      {R"({"type":"invoke","command":"a","command":"b"})", "unreadable bridge message"},
      {R"({"type":"invoke"})", "the message names no command"},
      {R"({"type":"invoke","command":5})", "the message names no command"},
      {R"({"type":"open","url":null})", "the message names no link"},
      {R"({"type":"eval","code":"x"})", "unknown bridge message"},
      {R"({"command":"refresh"})", "unknown bridge message"},
  };
  for (const auto& c : cases) {
    auto read = read_bridge_message(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error(), c.error) << c.text;
  }
}

TEST(BridgeMessage, EnvelopeCarriesTheReplyOrTheErrorTextAsData) {
  EXPECT_EQ(reply_envelope(std::string("null")), R"({"ok":null})");
  EXPECT_EQ(reply_envelope(std::string(R"([{"id":"a"}])")), R"({"ok":[{"id":"a"}]})");
  const std::string hostile = "bad \"quote\"\n</script>\xff";
  const auto envelope = reply_envelope(error(hostile));
  auto parsed = parse_strict(envelope);
  ASSERT_TRUE(parsed) << envelope;
  EXPECT_EQ((*parsed)["error"], "bad \"quote\"\n</script>\xef\xbf\xbd");
}

}  // namespace
