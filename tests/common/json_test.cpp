#include "common/json.hpp"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* text;
  bool readable;
};

class ParseStrict : public testing::TestWithParam<Case> {};

TEST_P(ParseStrict, AcceptsOneValueAndRefusesRepeatsAndTrailingText) {
  EXPECT_EQ(parse_strict(GetParam().text).ok(), GetParam().readable) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Texts, ParseStrict,
                         testing::Values(Case{R"({"a":1})", true}, Case{" [1, 2] \n", true},
                                         Case{R"({"a":1,"a":2})", false}, Case{R"({"o":{"x":1,"x":1}})", false},
                                         Case{R"([{"x":1},{"x":1}])", true}, Case{R"({"a":1} x)", false},
                                         Case{R"({"a":1}{})", false}, Case{"", false}, Case{"nul", false}));

TEST(ParseStrict, RefusesNestingBeyondTheLimit) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_strict(nested(256)).ok());
  EXPECT_EQ(parse_strict(nested(257)).error(), "JSON nested more than 256 levels deep");
  EXPECT_FALSE(parse_strict(nested(1000000)).ok());
}

TEST(Fields, WholeNumberReadersRefuseFractionsAndWrongTypes) {
  const auto value = parse_strict(R"({"n":3,"f":3.0,"neg":-1,"s":"3","big":256,"null":null})").value();
  EXPECT_EQ(field::u64(value, "n"), 3u);
  EXPECT_THROW(field::u64(value, "f"), JsonFault);
  EXPECT_THROW(field::u64(value, "neg"), JsonFault);
  EXPECT_EQ(field::i64(value, "neg"), -1);
  EXPECT_THROW(field::u64(value, "s"), JsonFault);
  EXPECT_THROW(field::u8(value, "big"), JsonFault);
  EXPECT_EQ(field::opt_u64(value, "null"), std::nullopt);
  EXPECT_EQ(field::opt_u64(value, "absent"), std::nullopt);
  EXPECT_THROW(field::text(value, "null"), JsonFault);
}

TEST(Decode, TurnsAFaultIntoAnErrorText) {
  const auto read = [](const json& v) { return field::text(v, "name"); };
  EXPECT_EQ(decode(R"({"name":"x","other":1})", read).value(), "x");
  EXPECT_FALSE(decode(R"({"name":1})", read).ok());
  EXPECT_FALSE(decode(R"({"name":"x","name":"y"})", read).ok());
}

TEST(CompactJson, EscapesControlsAndKeepsNonAscii) {
  const json value = {{"b", "line\nbreak \"q\" \x7f é"}, {"a", 2.0}};
  EXPECT_EQ(to_compact_json(value), "{\"a\":2.0,\"b\":\"line\\nbreak \\\"q\\\" \x7f é\"}");
  EXPECT_EQ(to_compact_json(json("\x01")), "\"\\u0001\"");
}

}  // namespace

namespace {

// Whatever the bytes, a text written field by field reads exactly as nlohmann writes it.
TEST(AppendJsonText, WritesWhatTheLibraryWrites) {
  const std::string texts[] = {
      "",
      "plain",
      "quote \" backslash \\ slash /",
      std::string("\b\f\n\r\t\x01\x1f\x7f", 8),
      std::string("nul \0 inside", 12),
      "200 \xc2\xb7 12 ms",
      "\xe2\x82\xac \xf0\x9f\x98\x80",
      "\xff bad start",
      "cut \xe2\x82",
      "overlong \xc0\xaf",
      "surrogate \xed\xa0\x80",
      "beyond \xf4\x90\x80\x80",
      "lone \x80 continuation",
  };
  for (const auto& text : texts) {
    std::string written;
    append_json_text(written, text);
    EXPECT_EQ(written, to_compact_json(json(text))) << testing::PrintToString(text);
  }
  std::string none;
  append_json_text_or_null(none, std::nullopt);
  EXPECT_EQ(none, "null");
}

TEST(AppendCompactJson, WritesWhatTheLibraryWrites) {
  const json values[] = {
      "https://example.test/?q=\"a\"", "bad \xff byte", 443, -1.5, true, nullptr, json::array({1, "two"}),
      json{{"b", 1}, {"a", "x"}},
  };
  for (const auto& value : values) {
    std::string written = "prefix:";
    append_compact_json(written, value);
    EXPECT_EQ(written, "prefix:" + to_compact_json(value)) << value.type_name();
  }
}

}  // namespace
