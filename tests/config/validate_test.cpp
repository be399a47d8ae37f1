#include "config/validate.hpp"

#include <gtest/gtest.h>

namespace {

Account account(std::string name, std::string kind = "github", Settings settings = {}) {
  return Account{"acc-1", std::move(name), std::move(kind), std::move(settings)};
}

Account with_host(json host) { return account("Work", "gitlab", {{"host", std::move(host)}}); }

Service item(std::string name, std::string kind = "github", std::optional<std::string> account = std::nullopt,
             Settings settings = {}) {
  return Service{std::move(name), "p1", std::move(kind), std::move(account), std::move(settings)};
}

Service http_item(json url) { return item("Site", "http", std::nullopt, {{"url", std::move(url)}}); }

Config config_of(std::vector<Account> accounts, std::vector<Service> services = {},
                 std::vector<Project> projects = {Project{"p1", "Main"}}) {
  Config config;
  config.account = std::move(accounts);
  config.project = std::move(projects);
  config.service = std::move(services);
  return config;
}

struct Case {
  const char* name;
  Config config;
  std::string text;  // empty: valid
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Validation : public testing::TestWithParam<Case> {};

TEST_P(Validation, GivesTheFirstFailingRule) {
  auto config = GetParam().config;
  const auto checked = validate_config(config);
  EXPECT_EQ(checked.ok() ? std::string() : checked.error(), GetParam().text);
}

const std::string host_refused = "Work: the host must start with https://";

INSTANTIATE_TEST_SUITE_P(
    Names, Validation,
    testing::Values(
        Case{"valid", config_of({account("Work")}, {item("CI", "github", "acc-1")}), ""},
        Case{"account_name_blank", config_of({account(" \t\u00a0")}), "every account needs a name"},
        Case{"host_before_next_account_name", config_of({with_host("ftp://x"), account("")}), host_refused},
        Case{"project_name_blank", config_of({}, {}, {Project{"p1", "  "}}), "every project needs a name"},
        Case{"projects_before_items", config_of({}, {item("")}, {Project{"p1", ""}}), "every project needs a name"},
        Case{"item_name_blank", config_of({}, {item(" ")}, {}), "every item needs a name"},
        Case{"item_project_missing", config_of({}, {item("CI")}, {}), "CI: its project no longer exists"},
        Case{"item_account_missing", config_of({}, {item("CI", "github", "")}), "CI: its account no longer exists"},
        Case{"provider_item_without_account", config_of({}, {item("CI", "github")}), ""},
        Case{"item_kind_differs", config_of({account("Work", "gitlab")}, {item("CI", "github", "acc-1")}),
             "CI: it doesn't belong to that account"},
        Case{"kind_compared_exactly", config_of({account("Work", "GitHub")}, {item("CI", "github", "acc-1")}),
             "CI: it doesn't belong to that account"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Hosts, Validation,
    testing::Values(
        Case{"https", config_of({with_host("https://git.example")}), ""},
        Case{"https_with_blanks", config_of({with_host("  https://git.example \n")}), ""},
        Case{"localhost", config_of({with_host("http://localhost")}), ""},
        Case{"localhost_port_path", config_of({with_host("http://localhost:8080/jenkins")}), ""},
        Case{"ipv4_loopback", config_of({with_host("http://127.0.0.1:9000")}), ""},
        Case{"ipv4_loopback_path", config_of({with_host("http://127.0.0.1/x")}), ""},
        Case{"ipv6_loopback", config_of({with_host("http://[::1]")}), ""},
        Case{"ipv6_loopback_port", config_of({with_host("http://[::1]:8080/")}), ""},
        Case{"blank_host_untested", config_of({with_host("   ")}), ""},
        Case{"numeric_host_untested", config_of({with_host(8080)}), ""},
        Case{"capital_scheme", config_of({with_host("HTTPS://git.example")}), host_refused},
        Case{"plain_http", config_of({with_host("http://git.example")}), host_refused},
        Case{"no_scheme", config_of({with_host("git.example")}), host_refused},
        Case{"localhost_dot", config_of({with_host("http://localhost.evil.example")}), host_refused},
        Case{"localhost_letter", config_of({with_host("http://localhostx")}), host_refused},
        Case{"localhost_user_info", config_of({with_host("http://localhost:x@evil.example")}), host_refused},
        Case{"loopback_user_info", config_of({with_host("http://127.0.0.1:80@evil.example/")}), host_refused},
        Case{"ipv6_user_info", config_of({with_host("http://[::1]:p@evil.example")}), host_refused}),
    [](const auto& info) { return std::string(info.param.name); });

const std::string url_refused = "Site: the URL must start with http:// or https://";

INSTANTIATE_TEST_SUITE_P(
    Urls, Validation,
    testing::Values(Case{"https", config_of({}, {http_item("https://example.com")}), ""},
                    Case{"http", config_of({}, {http_item("http://example.com")}), ""},
                    Case{"missing", config_of({}, {item("Site", "http")}), url_refused},
                    Case{"blank", config_of({}, {http_item("  ")}), url_refused},
                    Case{"number", config_of({}, {http_item(80)}), url_refused},
                    Case{"other_scheme", config_of({}, {http_item("ftp://example.com")}), url_refused},
                    Case{"http_without_slashes", config_of({}, {http_item("http:example.com")}), url_refused},
                    Case{"httpx", config_of({}, {http_item("httpx://example.com")}), url_refused},
                    Case{"leading_blank", config_of({}, {http_item(" https://example.com")}), url_refused},
                    Case{"other_kinds_untested", config_of({}, {item("Port", "tcp")}), ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Validation, RaisesTheIntervalToFifteen) {
  for (const auto& [given, kept] : {std::pair<std::uint64_t, std::uint64_t>{0, 15},
                                    {14, 15},
                                    {15, 15},
                                    {16, 16},
                                    {86400, 86400},
                                    {18446744073709551615u, 18446744073709551615u}}) {
    Config config;
    config.interval_secs = given;
    ASSERT_TRUE(validate_config(config).ok());
    EXPECT_EQ(config.interval_secs, kept) << given;
  }
}

TEST(Validation, DropsTopLevelNullSettingsOnly) {
  auto config = config_of({account("Work", "github", {{"gone", nullptr}, {"kept", {{"x", nullptr}}}})},
                          {item("CI", "github", "acc-1", {{"gone", nullptr}, {"list", json::array({nullptr})}})});
  ASSERT_TRUE(validate_config(config).ok());
  EXPECT_EQ(json(config.account[0].settings).dump(), R"({"kept":{"x":null}})");
  EXPECT_EQ(json(config.service[0].settings).dump(), R"({"list":[null]})");
}

TEST(Validation, KeepsTheHostAsStored) {
  auto config = config_of({with_host("  https://git.example ")});
  ASSERT_TRUE(validate_config(config).ok());
  EXPECT_EQ(config.account[0].settings.at("host"), "  https://git.example ");
}

}  // namespace
