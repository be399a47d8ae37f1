#include "platform/linux/theme_gtk.hpp"

#include <string>

#include <gtk/gtk.h>

#include "tray/theme.hpp"

bool gtk_theme_is_dark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return false;
  gboolean prefers_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefers_dark, "gtk-theme-name", &name, nullptr);
  const std::string theme = name != nullptr ? name : "";
  g_free(name);
  const gchar* override = g_getenv("GTK_THEME");
  return theme_is_dark({prefers_dark != FALSE, theme, override != nullptr ? override : ""});
}

GdkRGBA rgba_of(const std::optional<Colour>& fill) {
  if (!fill) return GdkRGBA{0, 0, 0, 0};
  return GdkRGBA{fill->red / 255.0, fill->green / 255.0, fill->blue / 255.0, 1};
}
