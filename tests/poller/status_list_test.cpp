#include "poller/status_list.hpp"

#include <gtest/gtest.h>

namespace {

Service item(std::string name, std::string project, std::optional<std::string> account = std::nullopt) {
  return Service{std::move(name), std::move(project), "http", std::move(account), {}};
}

std::vector<std::string> names(const std::vector<ServiceStatus>& statuses) {
  std::vector<std::string> out;
  for (const auto& s : statuses) out.push_back(s.name);
  return out;
}

std::vector<ServiceStatus> build(const Config& config) {
  std::vector<std::string> ids;
  std::vector<TimedOutcome> results;
  for (const auto& service : config.service) {
    ids.push_back("id-" + service.name);
    results.push_back(TimedOutcome{CheckOutcome{Level::ok, "fine " + service.name, std::nullopt}, 7});
  }
  return build_statuses(config, ids, results);
}

TEST(StatusList, OrdersByTheConfiguredProjectsWithUnknownOnesLast) {
  const struct {
    const char* what;
    std::vector<Project> projects;
    std::vector<Service> services;
    std::vector<std::string> order;
  } cases[] = {
      {"project order wins",
       {{"b", "B"}, {"a", "A"}},
       {item("A1", "a"), item("B1", "b"), item("A2", "a")},
       {"B1", "A1", "A2"}},
      {"unknown projects last, in configuration order",
       {{"a", "A"}},
       {item("X1", "gone"), item("A1", "a"), item("X2", ""), item("A2", "a")},
       {"A1", "A2", "X1", "X2"}},
      {"projects sharing a name rank at the first of them",
       {{"p1", "Same"}, {"p2", "Other"}, {"p3", "Same"}},
       {item("O", "p2"), item("S3", "p3"), item("S1", "p1")},
       {"S3", "S1", "O"}},
      {"empty", {{"a", "A"}}, {}, {}},
  };
  for (const auto& c : cases) {
    Config config;
    config.project = c.projects;
    config.service = c.services;
    EXPECT_EQ(names(build(config)), c.order) << c.what;
  }
}

TEST(StatusList, FillsEachRecordFromItsServiceAndResult) {
  Config config;
  config.project = {{"p", "Web"}};
  config.account = {{"gh-1", "Octo", "github", {}}};
  config.service = {item("known", "p", "gh-1"), item("dangling", "gone", "nobody")};
  std::vector<TimedOutcome> results = {
      {CheckOutcome{Level::fail, "broken", "https://example.test/run"}, 42},
      {CheckOutcome{Level::unknown, "account missing", std::nullopt}, 43},
  };
  const auto statuses = build_statuses(config, {"id1", "id2"}, results);
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0].id, "id1");
  EXPECT_EQ(statuses[0].project, "Web");
  EXPECT_EQ(statuses[0].account, "Octo");
  EXPECT_EQ(statuses[0].level, Level::fail);
  EXPECT_EQ(statuses[0].detail, "broken");
  EXPECT_EQ(statuses[0].url, "https://example.test/run");
  EXPECT_EQ(statuses[0].checked_at, 42u);
  EXPECT_EQ(statuses[1].project, std::nullopt);
  EXPECT_EQ(statuses[1].account, std::nullopt);
}

TEST(StatusList, ConfigurationErrorIsOneWarning) {
  const ServiceStatus status = config_error_status("services.toml: bad");
  EXPECT_EQ(status.id, "config");
  EXPECT_EQ(status.name, "services.toml");
  EXPECT_EQ(status.level, Level::warn);
  EXPECT_EQ(status.detail, "services.toml: bad");
  EXPECT_EQ(status.project, std::nullopt);
  EXPECT_EQ(status.url, std::nullopt);
  EXPECT_EQ(status.checked_at, 0u);
}

}  // namespace
