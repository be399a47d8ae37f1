#pragma once
// How the program looks under the desktop's theme: the tray image of each state and the
// popover's fill, on a light or a dark theme.
#include <optional>
#include <span>
#include <string_view>

#include "platform/desktop.hpp"

struct Colour {
  unsigned char red, green, blue;
};

// The built-in image files of a state, smallest first.
std::span<const std::string_view> tray_image_files(TrayIcon icon);

struct GlyphColours {
  Colour fill, edge;
};

// The colours the state's glyph is painted in before it is shown, or none for an image
// shown as it is stored. Only the normal glyph is one colour: it takes the theme's text
// tone (white on a dark theme) with an edge of the other tone, since the panel behind it
// need not be the theme's colour. The warning and failing images keep their colours.
std::optional<GlyphColours> tray_glyph_colours(TrayIcon icon, bool dark_theme);

// The page's background (its theme's `--background`, light or dark as the page follows
// the theme), which fills the popover until the page has loaded and wherever the screen
// cannot show a see-through corner.
Colour page_background(bool dark_theme);
