#include "tray/appearance.hpp"

#include <array>

std::span<const std::string_view> tray_image_files(TrayIcon icon) {
  static constexpr std::array<std::string_view, 2> normal{"tray-normal-32.png", "tray-normal-64.png"};
  static constexpr std::array<std::string_view, 2> warning{"tray-warning-32.png", "tray-warning-64.png"};
  static constexpr std::array<std::string_view, 2> failing{"tray-failing-32.png", "tray-failing-64.png"};
  switch (icon) {
    case TrayIcon::warning: return warning;
    case TrayIcon::failing: return failing;
    case TrayIcon::normal: break;
  }
  return normal;
}

std::optional<GlyphColours> tray_glyph_colours(TrayIcon icon, bool dark_theme) {
  constexpr Colour black{0, 0, 0}, white{255, 255, 255};
  if (icon != TrayIcon::normal) return std::nullopt;
  return dark_theme ? GlyphColours{white, black} : GlyphColours{black, white};
}

Colour page_background(bool dark_theme) {
  // oklch(12% 0.005 285.8) and oklch(97% 0 0) in sRGB.
  return dark_theme ? Colour{6, 6, 7} : Colour{245, 245, 245};
}
