#include "tray/appearance.hpp"

#include <array>

std::span<const std::string_view> tray_image_files(TrayIcon icon, bool dark_theme) {
  static constexpr std::array<std::string_view, 2> normal{"tray-normal-32.png", "tray-normal-64.png"};
  static constexpr std::array<std::string_view, 2> normal_white{"tray-normal-white-32.png", "tray-normal-white-64.png"};
  static constexpr std::array<std::string_view, 2> warning{"tray-warning-32.png", "tray-warning-64.png"};
  static constexpr std::array<std::string_view, 2> failing{"tray-failing-32.png", "tray-failing-64.png"};
  switch (icon) {
    case TrayIcon::warning: return warning;
    case TrayIcon::failing: return failing;
    case TrayIcon::normal: break;
  }
  return dark_theme ? normal_white : normal;
}

Colour page_background(bool dark_theme) {
  // oklch(12% 0.005 285.8) and oklch(97% 0 0) in sRGB.
  return dark_theme ? Colour{6, 6, 7} : Colour{245, 245, 245};
}
