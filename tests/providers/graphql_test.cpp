#include "providers/graphql.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace {

std::string read_word(const json& data) { return field::text(data, "word"); }

// What a GraphQL provider makes of a reply body: the data's word, the envelope's error
// text, or "unreadable" where the provider says "unexpected … response".
std::string judged(std::string_view body) {
  auto reply = decode(body, [](const json& value) { return read_gql(value, read_word); });
  if (!reply) return "unreadable";
  auto data = gql_data(std::move(reply).value(), "Railway");
  return data ? "data " + *data : data.error();
}

// The envelope [data, errors] and an error [message] read as their objects do.
TEST(GqlEnvelope, TheArrayOfItsValuesReadsAsTheObject) {
  const struct {
    const char* what;
    const char* object;
    const char* array;
    const char* answer;
  } cases[] = {
      {"data alone", R"({"data":{"word":"w"}})", R"([{"word":"w"},null])", "data w"},
      {"errors win over data", R"({"data":{"word":"w"},"errors":[{"message":"first"},{"message":"second"}]})",
       R"([{"word":"w"},[["first"],["second"]]])", "Railway: first"},
      {"error objects in an array envelope", R"({"errors":[{"message":"m","path":["app"]}]})",
       R"([null,[{"message":"m","path":["app"]}]])", "Railway: m"},
      {"error arrays in an object envelope", R"({"errors":[{"message":"m"}]})", R"({"errors":[["m"]]})", "Railway: m"},
      {"errors empty", R"({"errors":[]})", R"([null,[]])", "Railway returned no data"},
      {"both null", R"({"data":null,"errors":null})", "[null,null]", "Railway returned no data"},
      {"data unreadable", R"({"data":{"word":7}})", R"([{"word":7},null])", "unreadable"},
      {"error without message", R"({"errors":[{"extensions":{}}]})", R"([null,[{"extensions":{}}]])", "unreadable"},
      {"message null", R"({"errors":[{"message":null}]})", R"([null,[[null]]])", "unreadable"},
      {"message a number", R"({"errors":[{"message":7}]})", R"([null,[[7]]])", "unreadable"},
      {"errors not a list", R"({"errors":{"message":"m"}})", R"([null,{"message":"m"}])", "unreadable"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(judged(c.object), c.answer) << c.what;
    EXPECT_EQ(judged(c.array), c.answer) << c.what;
  }
}

// An array holds exactly the record's values: one missing or one too many is no envelope
// or error at all.
TEST(GqlEnvelope, AnArrayOfAnyOtherLengthIsUnreadable) {
  for (const char* body : {"[]", "[null]", R"([{"word":"w"}])", "[null,null,null]", R"([{"word":"w"},[],"more"])",
                           "[null,[[]]]", R"([null,[["m","more"]]])", R"({"errors":[[]]})"}) {
    EXPECT_EQ(judged(body), "unreadable") << body;
  }
}

TEST(GqlEnvelope, AnythingButAnObjectOrArrayIsUnreadable) {
  for (const char* body : {"null", R"("data")", "7", R"({"data":null} [])"}) {
    EXPECT_EQ(judged(body), "unreadable") << body;
  }
}

}  // namespace
