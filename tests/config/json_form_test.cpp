/*
 * Tests reading the configuration from the JSON the page sends and writing it back as compact
 * JSON, or refusing it with the reader's error text. Most cases go through round_trip:
 * parse_strict turns text into JSON, config_from_json builds a Config, and config_to_json with
 * to_compact_json writes it back, so an expected text shows both what was kept and the writer's
 * key order. Separate tests call account_from_json and the list readers directly. A last test
 * checks how the writer escapes text.
 */
#include "config/json_form.hpp"

#include <gtest/gtest.h>

namespace {

// The configuration read from the page's JSON, written back; or the reader's error text.
std::string round_trip(std::string_view text) {
  // Every given text here is well-formed JSON, so only config_from_json is expected to refuse
  // input.
  const auto config = config_from_json(parse_strict(text).value());
  // The "error: " prefix keeps a refusal from ever equalling an expected JSON text.
  return config ? to_compact_json(config_to_json(*config)) : "error: " + config.error();
}

// With nothing given, interval_secs is 60, notifications is true and the three lists are empty;
// every expected text in this file keeps this top-level key order.
constexpr const char* defaults = R"({"interval_secs":60,"notifications":true,"account":[],"project":[],"service":[]})";

// One table row: the test's name, the JSON given to round_trip, and the expected compact JSON or
// error line.
struct Case {
  const char* name;
  const char* given;
  std::string expected;
};

// GoogleTest uses this overload when it prints a parameter, so a failure names the case instead of
// dumping its fields.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class JsonForm : public testing::TestWithParam<Case> {};

TEST_P(JsonForm, ReadsThePagesConfiguration) { EXPECT_EQ(round_trip(GetParam().given), GetParam().expected); }

// "[]" reads like "{}", because an array fills fields by position, as "[30,false]" shows.
// Intervals below any floor and the largest u64 are both kept as given. Account and service
// settings are written after the fixed fields in byte order, so "Upper" precedes "host". Nested
// objects are sorted the same way, and 2.0 stays a float. A project may be an [id, name] pair, and
// extra members such as "colour" are dropped. A service account of null is left out, while "" is
// kept.
INSTANTIATE_TEST_SUITE_P(
    Accepted, JsonForm,
    testing::Values(
        Case{"empty_object", "{}", defaults}, Case{"empty_array", "[]", defaults},
        Case{"unknown_member_ignored", R"({"theme":"dark"})", defaults},
        Case{"interval_kept_below_floor", R"({"interval_secs":5})",
             R"({"interval_secs":5,"notifications":true,"account":[],"project":[],"service":[]})"},
        Case{"interval_largest", R"({"interval_secs":18446744073709551615})",
             R"({"interval_secs":18446744073709551615,"notifications":true,"account":[],"project":[],"service":[]})"},
        Case{"positional", R"([30,false])",
             R"({"interval_secs":30,"notifications":false,"account":[],"project":[],"service":[]})"},
        Case{
            "account_settings_sorted",
            R"({"account":[{"username":"me","kind":"gitlab","id":"g","name":"Work","host":"https://h","Upper":null}]})",
            R"({"interval_secs":60,"notifications":true,"account":[{"id":"g","name":"Work","kind":"gitlab","Upper":null,"host":"https://h","username":"me"}],"project":[],"service":[]})"},
        Case{
            "project_pair_and_extra_member", R"({"project":[["p1","Main"],{"id":"p2","name":"Side","colour":"red"}]})",
            R"({"interval_secs":60,"notifications":true,"account":[],"project":[{"id":"p1","name":"Main"},{"id":"p2","name":"Side"}],"service":[]})"},
        Case{
            "service_null_account_absent", R"({"service":[{"name":"s","project":"p","kind":"http","account":null}]})",
            R"({"interval_secs":60,"notifications":true,"account":[],"project":[],"service":[{"name":"s","project":"p","kind":"http"}]})"},
        Case{
            "service_empty_account_kept", R"({"service":[{"name":"s","project":"p","kind":"x","account":""}]})",
            R"({"interval_secs":60,"notifications":true,"account":[],"project":[],"service":[{"name":"s","project":"p","kind":"x","account":""}]})"},
        Case{
            "nested_settings_sorted",
            R"({"service":[{"name":"s","project":"p","kind":"x","rows":[{"b":1,"a":{"z":null,"y":2.0}}],"id":"kept"}]})",
            R"({"interval_secs":60,"notifications":true,"account":[],"project":[],"service":[{"name":"s","project":"p","kind":"x","id":"kept","rows":[{"a":{"y":2.0,"z":null},"b":1}]}]})"}),
    [](const auto& info) { return std::string(info.param.name); });

// Reading stops at the first fault. Six positional elements are one more than the five fields.
// Both 60.0 and 6e1 are floats, so only integer literals fill interval_secs. Missing fields are
// reported in field order, so `id` or `name` is named first even when `kind` is also missing. In
// first_bad_element_wins the second element, {}, fails before 7 is reached.
INSTANTIATE_TEST_SUITE_P(
    Refused, JsonForm,
    testing::Values(
        Case{"not_a_configuration", R"("x")", "error: invalid type: string \"x\", expected struct Config"},
        Case{"six_elements", "[60,true,[],[],[],1]", "error: invalid length 6, expected fewer elements in array"},
        Case{"interval_float", R"({"interval_secs":60.0})", "error: invalid type: floating point `60.0`, expected u64"},
        Case{"interval_exponent", R"({"interval_secs":6e1})",
             "error: invalid type: floating point `60.0`, expected u64"},
        Case{"interval_negative", R"({"interval_secs":-1})", "error: invalid value: integer `-1`, expected u64"},
        Case{"interval_null", R"({"interval_secs":null})", "error: invalid type: null, expected u64"},
        Case{"notifications_text", R"({"notifications":"on"})",
             "error: invalid type: string \"on\", expected a boolean"},
        Case{"list_not_array", R"({"service":{}})", "error: invalid type: map, expected a sequence"},
        Case{"list_null", R"({"account":null})", "error: invalid type: null, expected a sequence"},
        Case{"account_not_object", R"({"account":[[]]})", "error: invalid type: sequence, expected struct Account"},
        Case{"account_missing_id_first", R"({"account":[{"kind":"k"}]})", "error: missing field `id`"},
        Case{"account_name_number", R"({"account":[{"id":"a","name":1,"kind":"k"}]})",
             "error: invalid type: integer `1`, expected a string"},
        Case{"project_one_element", R"({"project":[["p1"]]})",
             "error: invalid length 1, expected struct Project with 2 elements"},
        Case{"project_three_elements", R"({"project":[["p1","Main","x"]]})",
             "error: invalid length 3, expected fewer elements in array"},
        Case{"project_not_record", R"({"project":[true]})",
             "error: invalid type: boolean `true`, expected struct Project"},
        Case{"project_missing_name", R"({"project":[{"id":"p"}]})", "error: missing field `name`"},
        Case{"service_not_object", R"({"service":[3]})", "error: invalid type: integer `3`, expected struct Service"},
        Case{"service_missing_in_order", R"({"service":[{"kind":"x"}]})", "error: missing field `name`"},
        Case{"service_missing_kind", R"({"service":[{"name":"s","project":"p"}]})", "error: missing field `kind`"},
        Case{"service_account_number", R"({"service":[{"name":"s","project":"p","kind":"x","account":5}]})",
             "error: invalid type: integer `5`, expected a string"},
        Case{"first_bad_element_wins", R"({"service":[{"name":"ok","project":"p","kind":"x"},{},7]})",
             "error: missing field `name`"}),
    [](const auto& info) { return std::string(info.param.name); });

// Reads one account on its own; settings keep only the members other than id, name and kind.
TEST(JsonForm, AccountFromJsonReadsTheCommandArgument) {
  const auto account = account_from_json(
      parse_strict(R"({"id":"gitlab-1","name":"Work","kind":"gitlab","host":"https://h","username":"u"})").value());
  ASSERT_TRUE(account.ok());
  EXPECT_EQ(account->id, "gitlab-1");
  EXPECT_EQ(json(account->settings).dump(), R"({"host":"https://h","username":"u"})");
  // Errors from the readers carry no "error: " prefix, since only round_trip adds it.
  EXPECT_EQ(account_from_json(json::array()).error(), "invalid type: sequence, expected struct Account");
  EXPECT_EQ(account_from_json(json{{"kind", "k"}, {"name", "n"}}).error(), "missing field `id`");
}

// The list readers work alone too: a bad second element fails the whole list, an object is
// refused, and an empty array gives an empty list.
TEST(JsonForm, ListReadersStopAtTheFirstBadElement) {
  EXPECT_EQ(read_projects(json::array({json::array({"a", "A"}), 1})).error(),
            "invalid type: integer `1`, expected struct Project");
  EXPECT_EQ(read_services(json::object()).error(), "invalid type: map, expected a sequence");
  EXPECT_EQ(read_accounts(json::array()).value().size(), 0u);
}

TEST(JsonForm, WrittenWithoutWhiteSpaceAndWithRawNonAscii) {
  Config config;
  config.project = {Project{"p1", "Caf\u00e9 \"quoted\"\n"}};
  EXPECT_EQ(to_compact_json(config_to_json(config)),
            R"({"interval_secs":60,"notifications":true,"account":[],"project":[{"id":"p1","name":"Caf)"
            "\u00e9"
            R"( \"quoted\"\n"}],"service":[]})");
}

}  // namespace
