#include "platform/linux/theme_gtk.hpp"

#include <string>

#include <gtk/gtk.h>

#include "tray/appearance.hpp"

bool gtk_theme_is_dark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return false;
  gboolean prefers_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefers_dark, "gtk-theme-name", &name, nullptr);
  const std::string theme = name != nullptr ? name : "";
  g_free(name);
  return theme_is_dark(prefers_dark != FALSE, theme);
}
