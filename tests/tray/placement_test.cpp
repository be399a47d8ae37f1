#include "tray/placement.hpp"

#include <gtest/gtest.h>

namespace {

constexpr Size window{360, 480};
// A 1920 × 1080 monitor with a 32-pixel top panel.
constexpr Rect work_area{0, 32, 1920, 1048};

TEST(PopoverPosition, PlacesTheWindowAtTheTrayWithinTheWorkArea) {
  const struct {
    const char* name;
    std::optional<Rect> anchor;
    Rect area;
    Point expected;
  } cases[] = {
      {"click in a top panel opens below it, inside the work area", Rect{1000, 10, 0, 0}, work_area, {820, 32}},
      {"icon in a top panel opens below the icon", Rect{1000, 4, 24, 24}, work_area, {832, 32}},
      {"icon in a bottom panel opens above it", Rect{1000, 1056, 24, 24}, Rect{0, 0, 1920, 1048}, {832, 568}},
      {"icon at the right edge is pulled inside", Rect{1900, 4, 20, 24}, work_area, {1560, 32}},
      {"icon at the left edge is pulled inside", Rect{0, 4, 20, 24}, work_area, {0, 32}},
      {"right-edge panel on a second monitor", Rect{3830, 500, 0, 0}, Rect{1920, 0, 1920, 1080}, {3480, 20}},
      {"click below the work area is kept above its bottom", Rect{500, 1079, 0, 0}, Rect{0, 0, 1920, 1040}, {320, 560}},
      {"no position known: top right", std::nullopt, work_area, {1560, 32}},
      {"no position, offset monitor", std::nullopt, Rect{1920, 0, 1280, 1024}, {2840, 0}},
      {"work area smaller than the window starts at its corner", Rect{100, 100, 0, 0}, Rect{0, 0, 300, 400}, {0, 0}},
  };
  for (const auto& c : cases) {
    const Point p = popover_position(c.anchor, window, c.area);
    EXPECT_EQ(p.x, c.expected.x) << c.name;
    EXPECT_EQ(p.y, c.expected.y) << c.name;
  }
}

// A 2560 × 1600 screen: 1280 × 800 logical pixels at scale 2. The icon sits near the
// right end of a top panel, at (2310, 27) in the root window's pixels.
TEST(ClickPoint, ReadsTheHostsPointInLogicalPixels) {
  const struct {
    const char* name;
    Point reported;
    int scale;
    std::optional<Point> pointer;
    Point expected;
  } cases[] = {
      {"scale 1: the point as given", {2310, 27}, 1, Point{2310, 27}, {2310, 27}},
      {"scale 1, no pointer", {2310, 27}, 1, std::nullopt, {2310, 27}},
      {"scale 2, host at the same scale gives logical pixels", {1155, 13}, 2, Point{1155, 13}, {1155, 13}},
      {"scale 2, unscaled host gives root pixels", {2310, 27}, 2, Point{1155, 13}, {1155, 13}},
      {"scale 2, logical, the pointer moved on a little", {1155, 13}, 2, Point{1170, 40}, {1155, 13}},
      {"scale 2, root pixels, the pointer moved on a little", {2310, 27}, 2, Point{1140, 2}, {1155, 13}},
      {"scale 2, root pixels, no pointer", {2310, 27}, 2, std::nullopt, {1155, 13}},
      {"scale 2, logical, bottom-left panel", {12, 790}, 2, Point{12, 790}, {12, 790}},
      {"scale 2, root pixels, bottom-left panel", {24, 1580}, 2, Point{12, 790}, {12, 790}},
  };
  for (const auto& c : cases) {
    const Point p = click_point(c.reported, c.scale, c.pointer);
    EXPECT_EQ(p.x, c.expected.x) << c.name;
    EXPECT_EQ(p.y, c.expected.y) << c.name;
  }
}

}  // namespace
