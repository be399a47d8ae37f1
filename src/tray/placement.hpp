#pragma once
// Where the popover opens: centred on the tray icon (or the click point), above it when
// the work area has room, else below it, and always kept inside the work area so a tray
// at a screen edge cannot push the window off the monitor. All values are logical pixels.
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
