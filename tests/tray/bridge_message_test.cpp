#include "tray/bridge_message.hpp"

#include <gtest/gtest.h>

#include "common/json.hpp"

namespace {

TEST(BridgeMessage, ReadsInvocationsAndLinksWithTheirCall) {
  auto invoke =
      read_bridge_message(R"({"type":"invoke","id":"c-1","command":"has_token","args":{"account":"github-1"}})");
  ASSERT_TRUE(invoke);
  EXPECT_EQ(invoke->id, "c-1");
  const auto& call = std::get<InvokeMessage>(invoke->body);
  EXPECT_EQ(call.command, "has_token");
  EXPECT_EQ(call.args_json, R"({"account":"github-1"})");

  auto bare = read_bridge_message(R"({"type":"invoke","id":"c-2","command":"refresh"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(std::get<InvokeMessage>(bare->body).args_json, "{}");

  auto open = read_bridge_message(R"({"type":"open","id":"c-3","url":"https://example.com/a"})");
  ASSERT_TRUE(open);
  EXPECT_EQ(open->id, "c-3");
  EXPECT_EQ(std::get<OpenMessage>(open->body).url, "https://example.com/a");
}

TEST(BridgeMessage, RefusesWhatTheScriptNeverSends) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "unreadable bridge message"},
      {"[1]", "unreadable bridge message"},
      {R"({"type":"invoke","id":"c","command":"a","command":"b"})", "unreadable bridge message"},
      {R"({"type":"invoke","command":"refresh"})", "the message names no call"},
      {R"({"type":"invoke","id":7,"command":"refresh"})", "the message names no call"},
      {R"({"type":"invoke","id":"","command":"refresh"})", "the message names no call"},
      {R"({"type":"invoke","id":"c"})", "the message names no command"},
      {R"({"type":"invoke","id":"c","command":5})", "the message names no command"},
      {R"({"type":"open","id":"c","url":null})", "the message names no link"},
      {R"({"type":"eval","id":"c","code":"x"})", "unknown bridge message"},
      {R"({"id":"c","command":"refresh"})", "unknown bridge message"},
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

// The page's own script named the call, and the texts come from anywhere: neither may end
// the string it is put in and go on as code. The arguments read back as exactly the two
// JSON strings, which are string literals of the script too.
TEST(BridgeMessage, AnswerScriptHoldsTheIdAndEnvelopeAsStringLiterals) {
  const std::string id = R"(a"),alert(1),(")";
  const Result<std::string> reply = error("x\"); alert(2); //\u2028");
  const std::string script = answer_script(id, reply);
  const std::string call = "window.__quorvel && window.__quorvel.answer(";
  ASSERT_TRUE(script.starts_with(call) && script.ends_with(")")) << script;
  const auto arguments = parse_strict("[" + script.substr(call.size(), script.size() - call.size() - 1) + "]");
  ASSERT_TRUE(arguments) << script;
  EXPECT_EQ(*arguments, json::array({id, reply_envelope(reply)}));
}

}  // namespace
