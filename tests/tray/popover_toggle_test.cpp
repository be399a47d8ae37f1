#include "tray/popover_toggle.hpp"

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;

TEST(TrayClickEffect, IgnoresTheClickThatTookTheFocusAway) {
  const MonotonicTime now{std::chrono::hours(10)};
  const struct {
    const char* name;
    bool visible;
    std::optional<MonotonicTime> hidden;
    ClickEffect expected;
  } cases[] = {
      {"first click ever shows", false, std::nullopt, ClickEffect::show},
      {"visible window hides", true, std::nullopt, ClickEffect::hide},
      {"visible window hides even right after a hide", true, now - milliseconds(10), ClickEffect::hide},
      {"release of the click that hid the window", false, now - milliseconds(40), ClickEffect::ignore},
      {"249 ms after the hide", false, now - milliseconds(249), ClickEffect::ignore},
      {"exactly 250 ms after the hide", false, now - milliseconds(250), ClickEffect::show},
      {"long after the hide", false, now - std::chrono::seconds(5), ClickEffect::show},
      {"hide stored after now counts as zero", false, now + milliseconds(500), ClickEffect::ignore},
  };
  for (const auto& c : cases) EXPECT_EQ(tray_click_effect(c.visible, c.hidden, now), c.expected) << c.name;
}

}  // namespace
