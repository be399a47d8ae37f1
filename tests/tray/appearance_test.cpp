#include "tray/appearance.hpp"

#include <gtest/gtest.h>

namespace {

TEST(TrayImageFiles, OnlyTheNormalGlyphTurnsWhiteOnADarkTheme) {
  const struct {
    TrayIcon icon;
    bool dark;
    std::string_view smallest;
  } cases[] = {
      {TrayIcon::normal, false, "tray-normal-32.png"},   {TrayIcon::normal, true, "tray-normal-white-32.png"},
      {TrayIcon::warning, false, "tray-warning-32.png"}, {TrayIcon::warning, true, "tray-warning-32.png"},
      {TrayIcon::failing, false, "tray-failing-32.png"}, {TrayIcon::failing, true, "tray-failing-32.png"},
  };
  for (const auto& c : cases) {
    const auto files = tray_image_files(c.icon, c.dark);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], c.smallest) << "dark: " << c.dark;
    // The larger image is the same picture as the smaller one.
    EXPECT_EQ(files[1].substr(0, files[1].size() - 6), c.smallest.substr(0, c.smallest.size() - 6));
  }
}

}  // namespace
