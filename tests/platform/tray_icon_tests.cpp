// The normal tray icon as the two kinds of host draw its symbolic image: recoloured (the
// host's fill replaces ours, as GTK's symbolic loader does) or as it is.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include "contrast.hpp"
#include "platform/linux/icons_gdk.hpp"

namespace {

// Owns the rendered pixbuf and drops its reference when it goes out of scope, so an ASSERT that
// fails after the image was loaded still frees it.
struct Rendered {
  GdkPixbuf* image = nullptr;
  ~Rendered() {
    if (image != nullptr) g_object_unref(image);
  }
};

// The built-in symbolic image at a panel's icon size, through GTK's own icon loading.
void render_symbolic_icon(bool recoloured, const GdkRGBA& foreground, Rendered& out) {
  // The SVG is written to a fresh temporary folder under the tray icon's name, so GTK loads it
  // from a file as a host would. The file and folder are removed once the image is loaded.
  gchar* folder = g_dir_make_tmp("quorvel-icon-XXXXXX", nullptr);
  ASSERT_NE(folder, nullptr);
  const std::string path = std::string(folder) + "/" + tray_symbolic_icon + ".svg";
  const auto svg = built_in_icon("tray-normal-symbolic.svg");
  ASSERT_TRUE(g_file_set_contents(path.c_str(), reinterpret_cast<const gchar*>(svg.data()),
                                  static_cast<gssize>(svg.size()), nullptr));
  GtkIconTheme* theme = gtk_icon_theme_new();
  GFile* file = g_file_new_for_path(path.c_str());
  GIcon* icon = g_file_icon_new(file);
  // FORCE_SIZE makes the theme scale the SVG to 22 pixels, whatever its own size.
  GtkIconInfo* info = gtk_icon_theme_lookup_by_gicon(theme, icon, 22, GTK_ICON_LOOKUP_FORCE_SIZE);
  ASSERT_NE(info, nullptr);
  // load_symbolic recolours the glyph with the given foreground; load_icon keeps the SVG's own
  // colours. The null arguments are the success, warning and error colours, the was-symbolic flag
  // and the error.
  out.image = recoloured ? gtk_icon_info_load_symbolic(info, &foreground, nullptr, nullptr, nullptr, nullptr, nullptr)
                         : gtk_icon_info_load_icon(info, nullptr);
  g_object_unref(info);
  g_object_unref(icon);
  g_object_unref(file);
  g_object_unref(theme);
  g_remove(path.c_str());
  g_rmdir(folder);
  g_free(folder);
  ASSERT_NE(out.image, nullptr);
  // Four channels means there is an alpha channel, which each_seen_pixel relies on when it steps
  // four bytes per pixel and reads p[3].
  ASSERT_EQ(gdk_pixbuf_get_n_channels(out.image), 4);
}

// Calls visit with the RGBA bytes of each pixel whose alpha is above zero. Rows are stepped by
// rowstride, which can be more than width times four.
template <typename Visit>
void each_seen_pixel(GdkPixbuf* image, Visit visit) {
  const int stride = gdk_pixbuf_get_rowstride(image);
  const guchar* pixels = gdk_pixbuf_read_pixels(image);
  for (int y = 0; y < gdk_pixbuf_get_height(image); ++y)
    for (int x = 0; x < gdk_pixbuf_get_width(image); ++x)
      if (const guchar* p = pixels + y * stride + x * 4; p[3] > 0) visit(p);
}

TEST(SymbolicTrayIcon, AHostThatRecoloursItDrawsTheGlyphAloneWithoutItsEdge) {
  Rendered icon;
  // With a red foreground every visible pixel, partly transparent ones included, must come out
  // pure red, so no edge of another colour survives recolouring.
  render_symbolic_icon(true, GdkRGBA{1, 0, 0, 1}, icon);
  int seen = 0;
  each_seen_pixel(icon.image, [&](const guchar* p) {
    ++seen;
    EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{255, 0, 0}));
  });
  EXPECT_GT(seen, 0);
}

TEST(SymbolicTrayIcon, AHostThatDrawsItAsItIsGetsAGlyphThatReadsOnAnyPanel) {
  Rendered icon;
  render_symbolic_icon(false, GdkRGBA{}, icon);
  // The two tones, as the fully covered pixels show them: the glyph and its edge.
  Colour darkest{255, 255, 255}, lightest{0, 0, 0};
  each_seen_pixel(icon.image, [&](const guchar* p) {
    if (p[3] < 255) return;
    const Colour colour{p[0], p[1], p[2]};
    if (contrast_ratio(colour, {0, 0, 0}) < contrast_ratio(darkest, {0, 0, 0})) darkest = colour;
    if (contrast_ratio(colour, {0, 0, 0}) > contrast_ratio(lightest, {0, 0, 0})) lightest = colour;
  });
  // Panels run from black through a dark grey, mid grey and near white to white. The two tones
  // together must give at least 3:1 on every one of them.
  const Colour panels[] = {{0, 0, 0}, {0x1F, 0x20, 0x23}, {0x77, 0x77, 0x77}, {0xF5, 0xF5, 0xF5}, {255, 255, 255}};
  for (const auto& panel : panels)
    EXPECT_GE(glyph_contrast(GlyphColours{darkest, lightest}, panel), 3.0)
        << "panel " << int(panel.red) << "," << int(panel.green) << "," << int(panel.blue);
}

}  // namespace
