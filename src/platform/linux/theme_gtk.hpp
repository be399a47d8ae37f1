#pragma once
// The GTK theme's light or dark choice, read from the same settings WebKit reads to answer
// the page's prefers-color-scheme, and the popover's fill in GDK's terms. Main thread.
#include <optional>

#include <gdk/gdk.h>

#include "tray/appearance.hpp"

bool gtk_theme_is_dark();

// The colour, opaque; none is fully see-through.
GdkRGBA rgba_of(const std::optional<Colour>& fill);
