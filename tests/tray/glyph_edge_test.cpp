#include "tray/glyph_edge.hpp"

#include <algorithm>
#include <array>

#include <gtest/gtest.h>

#include "contrast.hpp"

namespace {

TEST(ContrastRatio, ComparesRelativeLuminanceInEitherOrder) {
  const struct {
    Colour a, b;
    double ratio;
  } cases[] = {
      {{0, 0, 0}, {255, 255, 255}, 21.0},
      {{255, 255, 255}, {0, 0, 0}, 21.0},
      {{0x2E, 0x34, 0x36}, {0, 0, 0}, 1.66},
      {{0, 0, 0}, {0x1F, 0x20, 0x23}, 1.29},
      {{0x76, 0x76, 0x76}, {255, 255, 255}, 4.54},
      {{255, 0, 0}, {255, 255, 255}, 4.0},
      {{0, 255, 0}, {0, 0, 0}, 15.3},
      {{128, 128, 128}, {128, 128, 128}, 1.0},
  };
  for (const auto& c : cases) EXPECT_NEAR(contrast_ratio(c.a, c.b), c.ratio, 0.01);
}

TEST(GlyphContrast, TheNormalGlyphReadsOnEveryPanelColourWithEitherTheme) {
  for (const bool dark : {false, true}) {
    const GlyphColours glyph = *tray_glyph_colours(TrayIcon::normal, dark);
    double least = 21;
    for (int red = 0; red < 256; red += 15)
      for (int green = 0; green < 256; green += 15)
        for (int blue = 0; blue < 256; blue += 15) {
          const Colour panel{static_cast<unsigned char>(red), static_cast<unsigned char>(green),
                             static_cast<unsigned char>(blue)};
          least = std::min(least, glyph_contrast(glyph, panel));
        }
    EXPECT_GE(least, 3.0) << "dark: " << dark;
  }
}

TEST(GlyphContrast, AnEdgeLikeThePanelLeavesOnlyTheGlyphAgainstIt) {
  constexpr Colour black{0, 0, 0}, white{255, 255, 255}, grey{0x76, 0x76, 0x76};
  const struct {
    GlyphColours glyph;
    Colour panel;
    double ratio;
  } cases[] = {
      {{black, white}, black, 21.0},  // the edge shows the shape
      {{black, white}, white, 21.0},  // the edge melts in, the glyph stands out from it
      {{black, grey}, grey, 4.62},    // the glyph against its edge and panel alike
      {{black, black}, black, 1.0},   // nothing tells the glyph from the panel
      {{grey, white}, white, 4.54},
  };
  for (const auto& c : cases) EXPECT_NEAR(glyph_contrast(c.glyph, c.panel), c.ratio, 0.01);
}

RgbaImage transparent(int width, int height) {
  return {width, height, std::vector<unsigned char>(static_cast<std::size_t>(width) * height * 4, 0)};
}

void set_alpha(RgbaImage& image, int x, int y, unsigned char alpha) {
  unsigned char* pixel = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
  pixel[0] = 50, pixel[1] = 60, pixel[2] = 70, pixel[3] = alpha;
}

TEST(EdgedGlyph, PaintsTheShapeInTheFillOverAnEdgeOfTheRadius) {
  // One opaque pixel, one half-seen pixel and one on the left border, whose edge must not
  // wrap round to the end of the row above.
  RgbaImage glyph = transparent(9, 9);
  set_alpha(glyph, 4, 4, 255);
  set_alpha(glyph, 0, 8, 128);
  set_alpha(glyph, 0, 2, 255);
  const GlyphColours colours{{0, 0, 0}, {255, 255, 255}};
  const RgbaImage out = edged_glyph(glyph, colours, 2);
  const struct {
    int x, y;
    unsigned char red, green, blue, alpha;
  } cases[] = {
      {4, 4, 0, 0, 0, 255},                                 // the glyph in the fill, its own colour gone
      {5, 4, 255, 255, 255, 255},                           // beside it, the edge
      {5, 5, 255, 255, 255, 255},                           // diagonally beside it, the edge
      {6, 4, 255, 255, 255, 128},                           // two pixels off, the edge's disc covers half the pixel
      {7, 4, 0, 0, 0, 0},                                   // beyond the radius, nothing
      {6, 6, 0, 0, 0, 0},         {0, 8, 85, 85, 85, 192},  // half-seen: half the fill over half the edge
      {1, 8, 255, 255, 255, 128}, {8, 1, 0, 0, 0, 0},       // the row above the border pixel, at its far end
      {8, 2, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const unsigned char* p = &out.pixels[(static_cast<std::size_t>(c.y) * out.width + c.x) * 4];
    EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{c.red, c.green, c.blue, c.alpha}))
        << "at " << c.x << "," << c.y;
  }
}

}  // namespace
