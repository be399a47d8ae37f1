#include "tray/placement.hpp"

#include <algorithm>

namespace {

// The window's top-left coordinate on one axis kept inside [low, low + extent); a window
// larger than the extent starts at its low edge.
int clamp_axis(int position, int size, int low, int extent) {
  return std::max(low, std::min(position, low + extent - size));
}

long long squared_distance(Point a, Point b) {
  const long long dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

}  // namespace

Point popover_position(const std::optional<Rect>& anchor, Size window, const Rect& work_area) {
  Point p{work_area.x + work_area.width - window.width, work_area.y};
  if (anchor) {
    p.x = anchor->x + anchor->width / 2 - window.width / 2;
    const int above = anchor->y - window.height;
    p.y = above >= work_area.y ? above : anchor->y + anchor->height;
  }
  return {clamp_axis(p.x, window.width, work_area.x, work_area.width),
          clamp_axis(p.y, window.height, work_area.y, work_area.height)};
}

Point click_point(Point reported, int scale, const std::optional<Point>& pointer) {
  const Point physical{reported.x / std::max(scale, 1), reported.y / std::max(scale, 1)};
  if (!pointer) return physical;
  return squared_distance(reported, *pointer) < squared_distance(physical, *pointer) ? reported : physical;
}
