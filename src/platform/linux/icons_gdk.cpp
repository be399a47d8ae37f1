#include "platform/linux/icons_gdk.hpp"

#include <array>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "common/invariant.hpp"

GdkPixbuf* decode_built_in_png(std::string_view name) {
  const auto bytes = built_in_icon(name);
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  const bool read = loader != nullptr && gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr) &&
                    gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* image = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (image == nullptr) {
    broken_invariant("bundled tray icon is a valid PNG");
  }
  g_object_ref(image);
  g_object_unref(loader);
  return image;
}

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
