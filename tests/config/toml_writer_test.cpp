#include "config/toml_writer.hpp"

#include <gtest/gtest.h>

#include "config/json_form.hpp"
#include "config/toml_reader.hpp"

namespace {

const std::string header = "# Managed by quorvel. Tokens live in the OS keychain, never in this file.\n\n";

Service service(std::string name, Settings settings = {}, std::optional<std::string> account = std::nullopt) {
  return Service{std::move(name), "p1", "github", std::move(account), std::move(settings)};
}

TEST(WriteToml, HeaderIsOneCommentLineAndAnEmptyLine) {
  EXPECT_EQ(header.size(), 75u);
  EXPECT_EQ(config_file_header, header);
}

TEST(WriteToml, EmptyListsAreKeyLinesAmongTheTopLines) {
  EXPECT_EQ(config_to_toml(Config{}).value(),
            header + "interval_secs = 60\nnotifications = true\naccount = []\nproject = []\nservice = []\n");
}

TEST(WriteToml, TablesFollowTheTopLinesInListOrder) {
  Config config;
  config.interval_secs = 300;
  config.notifications = false;
  config.account = {Account{"gitlab-1", "Work", "gitlab", {{"host", "https://git.example"}, {"username", "me"}}}};
  config.service = {service("api", {{"repo", "o/r"}, {"branch", "main"}}, "gitlab-1"), service("bare"),
                    service("empty account", {}, "")};
  EXPECT_EQ(config_to_toml(config).value(),
            header +
                "interval_secs = 300\n"
                "notifications = false\n"
                "project = []\n"
                "\n[[account]]\n"
                "id = \"gitlab-1\"\nname = \"Work\"\nkind = \"gitlab\"\n"
                "host = \"https://git.example\"\nusername = \"me\"\n"
                "\n[[service]]\n"
                "name = \"api\"\nproject = \"p1\"\nkind = \"github\"\naccount = \"gitlab-1\"\n"
                "branch = \"main\"\nrepo = \"o/r\"\n"
                "\n[[service]]\n"
                "name = \"bare\"\nproject = \"p1\"\nkind = \"github\"\n"
                "\n[[service]]\n"
                "name = \"empty account\"\nproject = \"p1\"\nkind = \"github\"\naccount = \"\"\n");
}

TEST(WriteToml, ObjectSettingsBecomeSubTablesAfterTheKeyLines) {
  Config config;
  config.project = {Project{"p1", "Main"}};
  config.service = {service("s", {{"when", {{"$__toml_private_datetime", "1979-05-27T07:32:00Z"}}},
                                  {"rows", json::array({{{"a", 1}}, {{"a", 2}}})},
                                  {"list", json::array({1, "two", {{"k", true}}})},
                                  {"odd key", 1.5}})};
  EXPECT_EQ(config_to_toml(config).value(),
            header +
                "interval_secs = 60\nnotifications = true\naccount = []\n"
                "\n[[project]]\nid = \"p1\"\nname = \"Main\"\n"
                "\n[[service]]\n"
                "name = \"s\"\nproject = \"p1\"\nkind = \"github\"\n"
                "list = [1, \"two\", { k = true }]\n"
                "\"odd key\" = 1.5\n"
                "\n[[service.rows]]\na = 1\n"
                "\n[[service.rows]]\na = 2\n"
                "\n[service.when]\n\"$__toml_private_datetime\" = \"1979-05-27T07:32:00Z\"\n");
}

TEST(WriteToml, StringsEscapeWhatTomlRefusesRaw) {
  Config config;
  config.project = {Project{"p1", "quote \" back \\ tab \t nl \n del \x7f nul " + std::string(1, '\0') + " é"}};
  const auto text = config_to_toml(config).value();
  EXPECT_NE(text.find(R"(name = "quote \" back \\ tab \t nl \n del \u007F nul \u0000 é")"), std::string::npos) << text;
}

struct Unwritable {
  const char* name;
  Config config;
  std::string text;
};

void PrintTo(const Unwritable& c, std::ostream* os) { *os << c.name; }

class WriteTomlRefuses : public testing::TestWithParam<Unwritable> {};

TEST_P(WriteTomlRefuses, ValuesTomlCannotHold) {
  const auto written = config_to_toml(GetParam().config);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), GetParam().text);
}

Config with_settings(Settings settings) {
  Config config;
  config.service = {service("s", std::move(settings))};
  return config;
}

Config with_interval(std::uint64_t seconds) {
  Config config;
  config.interval_secs = seconds;
  return config;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteTomlRefuses,
    testing::Values(
        Unwritable{"top_level_null", with_settings({{"a", nullptr}}), "unsupported unit type"},
        Unwritable{"null_in_array", with_settings({{"a", json::array({1, nullptr})}}), "unsupported unit type"},
        Unwritable{"null_in_object", with_settings({{"o", {{"x", nullptr}}}}), "unsupported unit type"},
        Unwritable{"huge_interval", with_interval(9223372036854775808u), "out-of-range value for u64 type"},
        Unwritable{"huge_setting", with_settings({{"n", 18446744073709551615u}}), "out-of-range value for u64 type"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriteToml, ReadsBackToTheSameConfiguration) {
  Config config;
  config.interval_secs = 9223372036854775807u;
  config.account = {
      Account{"a", "A", "x", {{"Zed", -9223372036854775807 - 1}, {"n", 0.1}, {"big", 1e300}, {"whole", 2.0}}}};
  config.project = {Project{"p1", "Main \x7f"}, Project{"", ""}};
  config.service = {service("s",
                            {{"nested", {{"deep", {{"list", json::array({json::array(), json::object()})}}}}},
                             {"", "empty key"},
                             {"dotted.key", "x"},
                             {"unicode", "\u00e9\u2603"}},
                            "a")};
  const auto text = config_to_toml(config).value();
  const auto back = parse_config_text(text, "services.toml");
  ASSERT_TRUE(back.ok()) << back.error() << "\n" << text;
  EXPECT_EQ(to_compact_json(config_to_json(*back)), to_compact_json(config_to_json(config))) << text;
}

}  // namespace
