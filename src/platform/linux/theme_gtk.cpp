/*
 * Reads GTK's dark preference and theme name, plus the GTK_THEME variable, and lets theme_is_dark
 * decide. Also turns an optional fill into a GdkRGBA and relays GtkSettings change notices to a
 * callback. ThemeWatch is its own signal data, so it disconnects by that pointer when destroyed.
 */
#include "platform/linux/theme_gtk.hpp"

#include <string>

#include <gtk/gtk.h>

#include "tray/theme.hpp"

namespace {

// The data pointer is the ThemeWatch that connected this handler.
void setting_changed(GObject*, GParamSpec*, gpointer self) { static_cast<const ThemeWatch*>(self)->on_change(); }

}  // namespace

bool gtk_theme_is_dark() {
  GtkSettings* settings = gtk_settings_get_default();
  // With no default settings, the theme reads as light.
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
  // Channels scale from 0–255 to 0–1; for example, 128 becomes about 0.502.
  return GdkRGBA{fill->red / 255.0, fill->green / 255.0, fill->blue / 255.0, 1};
}

ThemeWatch::ThemeWatch(std::function<void()> changed)
    : changed_(std::move(changed)), settings_(gtk_settings_get_default()) {
  if (settings_ == nullptr) return;
  g_signal_connect(settings_, "notify::gtk-theme-name", G_CALLBACK(setting_changed), this);
  g_signal_connect(settings_, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(setting_changed), this);
}

ThemeWatch::~ThemeWatch() {
  if (settings_ != nullptr) g_signal_handlers_disconnect_by_data(settings_, this);
}

void ThemeWatch::on_change() const { changed_(); }
