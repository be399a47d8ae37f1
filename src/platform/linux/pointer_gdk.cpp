#include "platform/linux/pointer_gdk.hpp"

#include <gdk/gdk.h>

namespace {

// The pointer in logical pixels of the root window; none where the display has none.
std::optional<Point> pointer_position(GdkDisplay* display) {
  GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return std::nullopt;
  Point p;
  gdk_device_get_position(pointer, nullptr, &p.x, &p.y);
  return p;
}

}  // namespace

Point logical_click(Point reported) {
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* root = gdk_get_default_root_window();
  const int scale = root != nullptr ? gdk_window_get_scale_factor(root) : 1;
  return click_point(reported, scale, pointer_position(display));
}
