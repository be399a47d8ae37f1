#include "tray/theme.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ThemeIsDark, FollowsThePreferenceADarkVariantsNameOrGtkThemesVariant) {
  const struct {
    bool prefers_dark;
    const char* theme;
    const char* override;
    bool dark;
  } cases[] = {
      {false, "Adwaita", "", false},
      {true, "Adwaita", "", true},
      {false, "Adwaita-dark", "", true},
      {false, "Breeze-Dark", "", true},
      {false, "Yaru-DARK", "", true},
      {false, "Darkroom", "", false},
      {false, "dark", "", false},
      {false, "-dark-blue", "", false},
      {false, "", "", false},
      {false, "Adwaita", "Adwaita:dark", true},
      {false, "Adwaita", "Adwaita-dark", true},
      {false, "Adwaita", "Adwaita:light", false},
      {false, "Adwaita", "Adwaita", false},
      {false, "Adwaita", "Adwaita:darker", false},
      {false, "Adwaita", "Darkroom:", false},
      {false, "Adwaita", ":dark", true},
      {true, "Adwaita", "Adwaita:light", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(theme_is_dark({c.prefers_dark, c.theme, c.override}), c.dark)
        << c.theme << " GTK_THEME=" << c.override << " prefers dark: " << c.prefers_dark;
}

}  // namespace
