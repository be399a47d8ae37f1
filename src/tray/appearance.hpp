#pragma once
// How the program looks under the desktop's theme: the tray image of each state and the
// popover's fill, on a light or a dark theme.
#include <span>
#include <string_view>

#include "platform/desktop.hpp"

// The built-in image files of a state, smallest first. The normal glyph is one colour, so
// it turns white on a dark theme; the warning and failing images keep their colours.
std::span<const std::string_view> tray_image_files(TrayIcon icon, bool dark_theme);

struct Colour {
  unsigned char red, green, blue;
};

// The page's background (its theme's `--background`, light or dark as the page follows
// the theme), which fills the popover until the page has loaded and wherever the screen
// cannot show a see-through corner.
Colour page_background(bool dark_theme);
