#include "platform/linux/icons_gdk.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "common/invariant.hpp"
#include "tray/glyph_edge.hpp"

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

namespace {

RgbaImage rgba_image_of(GdkPixbuf* image) {
  GdkPixbuf* with_alpha = gdk_pixbuf_add_alpha(image, FALSE, 0, 0, 0);
  RgbaImage out{gdk_pixbuf_get_width(with_alpha), gdk_pixbuf_get_height(with_alpha), {}};
  const int stride = gdk_pixbuf_get_rowstride(with_alpha);
  const guchar* pixels = gdk_pixbuf_read_pixels(with_alpha);
  for (int y = 0; y < out.height; ++y)
    out.pixels.insert(out.pixels.end(), pixels + y * stride, pixels + y * stride + out.width * 4);
  g_object_unref(with_alpha);
  return out;
}

}  // namespace

GdkPixbuf* tray_image(std::string_view name, const std::optional<GlyphColours>& colours) {
  GdkPixbuf* image = decode_built_in_png(name);
  if (!colours) return image;
  const RgbaImage glyph = rgba_image_of(image);
  g_object_unref(image);
  const RgbaImage edged = edged_glyph(glyph, *colours, glyph_edge_radius(glyph.width));
  GBytes* pixels = g_bytes_new(edged.pixels.data(), edged.pixels.size());
  GdkPixbuf* out =
      gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, edged.width, edged.height, edged.width * 4);
  g_bytes_unref(pixels);
  return out;
}

std::string write_tray_icon_theme() {
  // The runtime folder is private to the user and emptied at log-out; GLib falls back to
  // the cache folder where there is none.
  gchar* theme = g_build_filename(g_get_user_runtime_dir(), "fr.tramwik.quorvel", "icons", nullptr);
  gchar* folder = g_build_filename(theme, "hicolor", "scalable", "apps", nullptr);
  const std::string file_name = std::string(tray_symbolic_icon) + ".svg";
  gchar* file = g_build_filename(folder, file_name.c_str(), nullptr);
  const auto svg = built_in_icon("tray-normal-symbolic.svg");
  // Written whole under a temporary name and renamed: another instance may be reading it.
  const bool written =
      g_mkdir_with_parents(folder, 0700) == 0 &&
      g_file_set_contents(file, reinterpret_cast<const gchar*>(svg.data()), static_cast<gssize>(svg.size()), nullptr);
  std::string result = written ? theme : "";
  g_free(file);
  g_free(folder);
  g_free(theme);
  return result;
}
