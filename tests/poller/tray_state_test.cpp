#include "poller/tray_state.hpp"

#include <gtest/gtest.h>

namespace {

std::vector<ServiceStatus> with_levels(std::vector<Level> levels) {
  std::vector<ServiceStatus> statuses;
  for (Level level : levels) {
    statuses.emplace_back();
    statuses.back().level = level;
  }
  return statuses;
}

TEST(TrayState, IconByTheWorstLevelAndCountsOfFailingAndWarning) {
  const struct {
    std::vector<Level> levels;
    TrayIcon icon;
    std::string tooltip;
    std::optional<std::string> title;
  } cases[] = {
      {{}, TrayIcon::normal, "quorvel: 0 failing, 0 warning", std::nullopt},
      {{Level::ok, Level::ok}, TrayIcon::normal, "quorvel: 0 failing, 0 warning", std::nullopt},
      {{Level::ok, Level::unknown, Level::running}, TrayIcon::normal, "quorvel: 0 failing, 0 warning", std::nullopt},
      {{Level::warn, Level::running}, TrayIcon::warning, "quorvel: 0 failing, 1 warning", std::nullopt},
      {{Level::fail, Level::warn, Level::fail, Level::warn, Level::warn},
       TrayIcon::failing,
       "quorvel: 2 failing, 3 warning",
       "2"},
  };
  for (const auto& c : cases) {
    const TrayState state = tray_state(with_levels(c.levels));
    EXPECT_EQ(state.icon, c.icon) << c.tooltip;
    EXPECT_EQ(state.tooltip, c.tooltip);
    EXPECT_EQ(state.title, c.title) << c.tooltip;
  }
}

TEST(TrayState, TitleIsTheFailingCountInDigitsOnly) {
  const TrayState state = tray_state(with_levels(std::vector<Level>(1234, Level::fail)));
  EXPECT_EQ(state.title, "1234");
  EXPECT_EQ(state.tooltip, "quorvel: 1234 failing, 0 warning");
}

}  // namespace
