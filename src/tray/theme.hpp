#pragma once
// Whether the desktop's GTK theme is dark, from what GTK itself reads to pick the theme,
// so the tray image, the popover's fill and the page's colour scheme agree with it.
#include <string_view>

struct ThemeSettings {
  // gtk-application-prefer-dark-theme.
  bool prefers_dark = false;
  // gtk-theme-name.
  std::string_view theme_name;
  // The GTK_THEME environment variable, "name" or "name:variant"; empty when unset.
  std::string_view theme_override;
};

// Dark when any of them says so: the dark preference, a theme named as the dark variant
// of another ("Adwaita-dark", "Breeze-Dark"), or GTK_THEME's dark variant ("Adwaita:dark").
// The page's colour scheme is dark on the same terms, so the fill under it matches.
bool theme_is_dark(const ThemeSettings& settings);
