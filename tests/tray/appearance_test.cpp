#include "tray/appearance.hpp"

#include <gtest/gtest.h>

namespace {

TEST(TrayImage, OnlyTheNormalGlyphIsRepaintedInTheThemesToneWithTheOtherToneAsItsEdge) {
  constexpr Colour black{0, 0, 0}, white{255, 255, 255};
  const struct {
    TrayIcon icon;
    bool dark;
    std::string_view smallest;
    std::optional<GlyphColours> colours;
  } cases[] = {
      {TrayIcon::normal, false, "tray-normal-32.png", GlyphColours{black, white}},
      {TrayIcon::normal, true, "tray-normal-32.png", GlyphColours{white, black}},
      {TrayIcon::warning, false, "tray-warning-32.png", std::nullopt},
      {TrayIcon::warning, true, "tray-warning-32.png", std::nullopt},
      {TrayIcon::failing, false, "tray-failing-32.png", std::nullopt},
      {TrayIcon::failing, true, "tray-failing-32.png", std::nullopt},
  };
  const auto same = [](Colour a, Colour b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; };
  for (const auto& c : cases) {
    const auto files = tray_image_files(c.icon);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], c.smallest);
    // The larger image is the same picture as the smaller one.
    EXPECT_EQ(files[1].substr(0, files[1].size() - 6), c.smallest.substr(0, c.smallest.size() - 6));
    const auto colours = tray_glyph_colours(c.icon, c.dark);
    ASSERT_EQ(colours.has_value(), c.colours.has_value()) << c.smallest << " dark: " << c.dark;
    if (colours) {
      EXPECT_TRUE(same(colours->fill, c.colours->fill)) << "dark: " << c.dark;
      EXPECT_TRUE(same(colours->edge, c.colours->edge)) << "dark: " << c.dark;
    }
  }
}

}  // namespace
