/*
 * Tests how services get status ids and how statuses are written as JSON. status_id joins the
 * kind, the account and the settings as "kind:account:settings", with the settings written as
 * compact JSON with sorted keys and top-level nulls left out. A service's name and project take no
 * part in its id. status_ids adds "#n" to an id already seen n times earlier in the list.
 * statuses_to_json writes each ServiceStatus as an object of eight keys in a fixed order.
 */
#include "config/status.hpp"

#include <gtest/gtest.h>

namespace {

// Builds a Service whose fields default to one fixed http service, so each case changes only what
// it tests; the arguments follow a different order from Service's own fields.
Service service(Settings settings, std::optional<std::string> account = std::nullopt, std::string kind = "http",
                std::string name = "Site", std::string project = "p1") {
  return Service{std::move(name), std::move(project), std::move(kind), std::move(account), std::move(settings)};
}

struct IdCase {
  const char* name;
  Service service;
  std::string id;
};

void PrintTo(const IdCase& c, std::ostream* os) { *os << c.name; }

class StatusId : public testing::TestWithParam<IdCase> {};

TEST_P(StatusId, JoinsKindAccountAndSettings) { EXPECT_EQ(status_id(GetParam().service), GetParam().id); }

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusId,
    testing::Values(IdCase{"no_account_no_settings", service({}), "http::{}"},
                    IdCase{"with_account", service({{"repo", "o/r"}, {"branch", "main"}}, "gh-1", "github"),
                           R"(github:gh-1:{"branch":"main","repo":"o/r"})"},
                    IdCase{"empty_account", service({}, "", "github"), "github::{}"},
                    IdCase{"top_level_null_left_out", service({{"b", 1}, {"a", nullptr}}), R"(http::{"b":1})"},
                    IdCase{"inner_null_kept", service({{"a", {{"x", nullptr}}}}), R"(http::{"a":{"x":null}})"},
                    IdCase{"byte_order_of_keys", service({{"b", 1}, {"B", 2}, {"ab", 3}, {"a", 4}}),
                           R"(http::{"B":2,"a":4,"ab":3,"b":1})"},
                    IdCase{"escapes", service({{"v", "line\nbreak \"q\" caf\u00e9"}}),
                           "http::{\"v\":\"line\\nbreak \\\"q\\\" caf\u00e9\"}"},
                    IdCase{"numbers", service({{"f", 2.0}, {"i", 2}, {"big", 18446744073709551615u}}),
                           R"(http::{"big":18446744073709551615,"f":2.0,"i":2})"}),
    [](const auto& info) { return std::string(info.param.name); });

// Changing the name or the project, or adding a top-level null, leaves the id unchanged; changing
// the account or the kind changes it.
TEST(StatusId, NameAndProjectTakeNoPart) {
  const auto base = service({{"url", "https://x"}});
  EXPECT_EQ(status_id(base), status_id(service({{"url", "https://x"}}, std::nullopt, "http", "Other", "p2")));
  EXPECT_EQ(status_id(base), status_id(service({{"url", "https://x"}, {"expect", nullptr}})));
  EXPECT_NE(status_id(base), status_id(service({{"url", "https://x"}}, "a")));
  EXPECT_NE(status_id(base), status_id(service({{"url", "https://x"}}, std::nullopt, "tls")));
}

struct IdsCase {
  const char* name;
  std::vector<std::string> urls;
  std::vector<std::string> suffixes;
};

class StatusIdsTable : public testing::TestWithParam<IdsCase> {};

// Each id is the item's own id followed by "#n" for the n-th earlier item with the same id.
TEST_P(StatusIdsTable, NumberRepeatsByTheirEarlierEquals) {
  // Builds one http service per URL, and the id status_id would give it plus the case's suffix.
  std::vector<Service> services;
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < GetParam().urls.size(); ++i) {
    services.push_back(service({{"url", GetParam().urls[i]}}));
    expected.push_back(R"(http::{"url":")" + GetParam().urls[i] + R"("})" + GetParam().suffixes[i]);
  }
  EXPECT_EQ(status_ids(services), expected);
}

// Trace for interleaved: the second "a" gets "#1", the second "b" also gets "#1" because counts
// are kept per id, and the third "a" gets "#2".
INSTANTIATE_TEST_SUITE_P(
    Repeats, StatusIdsTable,
    testing::Values(IdsCase{"none", {"a", "b", "c"}, {"", "", ""}},
                    IdsCase{"all_same", {"a", "a", "a", "a"}, {"", "#1", "#2", "#3"}},
                    IdsCase{"interleaved", {"a", "b", "a", "b", "c", "a"}, {"", "", "#1", "#1", "", "#2"}},
                    // An id that looks like a numbered one is still its own.
                    IdsCase{"hash_in_setting", {"a#1", "a", "a", "a#1"}, {"", "", "#1", "#1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The renamed copy still shares the id of `same`, so it counts as an earlier equal and becomes
// "#1"; the last `same` is then "#2".
TEST(StatusIds, CountEarlierEqualIds) {
  const auto same = service({{"url", "https://x"}});
  const auto other = service({{"url", "https://y"}});
  auto renamed = same;
  renamed.name = "Renamed";
  EXPECT_EQ(status_ids({same, other, renamed, same}),
            (std::vector<std::string>{R"(http::{"url":"https://x"})", R"(http::{"url":"https://y"})",
                                      R"(http::{"url":"https://x"}#1)", R"(http::{"url":"https://x"}#2)"}));
  // An empty list gives an empty list.
  EXPECT_TRUE(status_ids({}).empty());
}

// The keys are id, name, project, account, level, detail, url and checked_at; an empty list is
// written as "[]".
TEST(StatusesToJson, WritesTheEightKeysInOrder) {
  EXPECT_EQ(statuses_to_json({}), "[]");
  // Empty optionals are written as null rather than left out, a level is written as lowercase
  // text, and a checked_at of 0 is still written.
  const ServiceStatus config_error{"config",    "services.toml", std::nullopt, std::nullopt,
                                   Level::warn, "bad file",      std::nullopt, 0};
  const ServiceStatus checked{
      R"(github:gh:{"repo":"o/r"}#1)", "CI",      "Main", "Work", Level::fail, "build failed \u00b7 main",
      "https://example.com/run",       1700000000};
  // Quotes inside an id are escaped, while the non-ASCII middle dot in the detail is written raw.
  EXPECT_EQ(
      statuses_to_json({config_error, checked}),
      R"([{"id":"config","name":"services.toml","project":null,"account":null,"level":"warn","detail":"bad file","url":null,"checked_at":0},)"
      R"({"id":"github:gh:{\"repo\":\"o/r\"}#1","name":"CI","project":"Main","account":"Work","level":"fail","detail":"build failed )"
      "\u00b7"
      R"( main","url":"https://example.com/run","checked_at":1700000000}])");
}

}  // namespace
