#pragma once
// The GTK theme's light or dark choice, read from the same settings WebKit reads to answer
// the page's prefers-color-scheme, and the popover's fill in GDK's terms. Main thread.
#include <functional>
#include <optional>

#include <gdk/gdk.h>

#include "tray/appearance.hpp"

typedef struct _GtkSettings GtkSettings;

bool gtk_theme_is_dark();

// The colour, opaque; none is fully see-through.
GdkRGBA rgba_of(const std::optional<Colour>& fill);

// Calls `changed` on the main thread each time the theme's name or the dark preference
// changes while the program runs (the desktop's settings daemon tells GTK).
class ThemeWatch {
 public:
  explicit ThemeWatch(std::function<void()> changed);
  ~ThemeWatch();
  ThemeWatch(const ThemeWatch&) = delete;
  ThemeWatch& operator=(const ThemeWatch&) = delete;

  void on_change() const;

 private:
  std::function<void()> changed_;
  GtkSettings* settings_;
};
