#pragma once
// Where a tray host's click lands on this program's screen. Main thread.
#include "tray/placement.hpp"

// The point a host reported with a click, in logical pixels: read against the screen's
// scale factor and the pointer's position (see click_point).
Point logical_click(Point reported);
