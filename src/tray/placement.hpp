#pragma once
// Where the popover opens: centred on the tray icon (or the click point), above it when
// the work area has room, else below it, and always kept inside the work area so a tray
// at a screen edge cannot push the window off the monitor. All values are logical pixels
// (the root window's pixels divided by the screen's scale factor) unless a name says
// otherwise.
#include <optional>

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct Size {
  int width = 0;
  int height = 0;
};

struct Point {
  int x = 0;
  int y = 0;
};

// `anchor` is the icon's rectangle, or the click point as an empty rectangle; none when
// the tray never reported a position, in which case the window takes the top-right
// corner of `work_area` (the caller passes the primary monitor's then).
Point popover_position(const std::optional<Rect>& anchor, Size window, const Rect& work_area);

// A tray host's click point in logical pixels. Hosts give it in their own pixels: a host
// that runs at this program's scale gives logical pixels, one that runs unscaled gives
// the root window's. The pointer, still on the icon when the click arrives, tells which:
// the reading that lands nearer to it wins. Without a pointer the point is taken as
// physical.
Point click_point(Point reported, int scale, const std::optional<Point>& pointer);
