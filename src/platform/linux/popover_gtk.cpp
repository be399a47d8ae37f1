#include "platform/linux/popover_gtk.hpp"

#include <gtk/gtk.h>

#include "platform/linux/icons_gdk.hpp"
#include "platform/linux/theme_gtk.hpp"
#include "platform/linux/web_view_webkit.hpp"

namespace {

constexpr Size popover_size{360, 480};

gboolean focus_lost(GtkWidget*, GdkEventFocus*, gpointer self) {
  static_cast<Popover*>(self)->on_focus_lost();
  return FALSE;
}

gboolean draw(GtkWidget*, cairo_t* cr, gpointer self) {
  static_cast<Popover*>(self)->paint(cr);
  return FALSE;
}

gboolean draw_over(GtkWidget*, cairo_t* cr, gpointer self) {
  static_cast<Popover*>(self)->cover(cr);
  return FALSE;
}

// The page draws the same with or without a compositor: only the fill under it changes.
void composited_changed(GdkScreen*, gpointer self) { static_cast<Popover*>(self)->refill(); }

// A window's visual is fixed when it is made, and a compositor may start after that: so the
// alpha visual is taken wherever the screen has one. Without a compositor the alpha channel
// is not blended and see-through pixels show black, so the window is then filled opaque
// (see refill()).
bool use_alpha_visual(GtkWidget* window) {
  GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window));
  if (rgba == nullptr) return false;
  gtk_widget_set_visual(window, rgba);
  return true;
}

// The X server paints a window's own background the moment it is mapped, before the program
// has drawn anything; a window without one shows black until then (on a loaded machine, for
// a good part of a second). There is no other way to set it than the deprecated call.
void set_native_background(GdkWindow* window, const GdkRGBA& colour) {
  if (window == nullptr) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_set_background_rgba(window, &colour);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void paint_colour(cairo_t* cr, const GdkRGBA& colour, cairo_operator_t how = CAIRO_OPERATOR_SOURCE) {
  cairo_save(cr);
  cairo_set_operator(cr, how);
  gdk_cairo_set_source_rgba(cr, &colour);
  cairo_paint(cr);
  cairo_restore(cr);
}

Rect work_area_for(GdkDisplay* display, const std::optional<Rect>& anchor) {
  GdkMonitor* monitor = anchor ? gdk_display_get_monitor_at_point(display, anchor->x, anchor->y)
                               : gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle area{0, 0, popover_size.width, popover_size.height};
  if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &area);
  return Rect{area.x, area.y, area.width, area.height};
}

}  // namespace

Popover::Popover(WebKitPage& page) : window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)), page_(page) {
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, "quorvel");
  gtk_window_set_default_size(window, popover_size.width, popover_size.height);
  gtk_widget_set_size_request(window_, popover_size.width, popover_size.height);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_keep_above(window, TRUE);
  gtk_window_set_skip_taskbar_hint(window, TRUE);
  gtk_window_set_skip_pager_hint(window, TRUE);
  // The window paints its own fill under the page (see paint()), never the theme's.
  gtk_widget_set_app_paintable(window_, TRUE);
  alpha_visual_ = use_alpha_visual(window_);
  GdkPixbuf* icon = decode_built_in_png("128x128.png");
  gtk_window_set_icon(window, icon);
  g_object_unref(icon);
  GtkWidget* content = page_.widget();
  gtk_container_add(GTK_CONTAINER(window_), content);
  gtk_widget_show(content);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(focus_lost), this);
  g_signal_connect(window_, "draw", G_CALLBACK(draw), this);
  g_signal_connect_after(window_, "draw", G_CALLBACK(draw_over), this);
  g_signal_connect(gtk_widget_get_screen(window_), "composited-changed", G_CALLBACK(composited_changed), this);
  page_.when_loaded([this] {
    page_loaded_ = true;
    refill();
  });
  // Realised now so the page loads while the window is still hidden.
  gtk_widget_realize(window_);
  refill();
}

Popover::~Popover() {
  g_signal_handlers_disconnect_by_data(gtk_widget_get_screen(window_), this);
  gtk_widget_destroy(window_);
}

void Popover::refill() {
  // See-through once the page has loaded to draw its rounded panel, and only where the
  // window is blended; the page's own colour (light or dark, as the page) everywhere else.
  const bool see_through = alpha_visual_ && page_loaded_ && gdk_screen_is_composited(gtk_widget_get_screen(window_));
  fill_ = see_through ? std::nullopt : std::optional<Colour>(page_background(gtk_theme_is_dark()));
  // The engine keeps drawing a view opaque once it has drawn it so, even after its background
  // turns see-through. So where the window can be see-through the view always is, and the
  // fill goes under its drawing afterwards (see cover()).
  page_.set_background(alpha_visual_ ? std::nullopt : fill_);
  set_native_background(gtk_widget_get_window(window_), rgba_of(fill_));
  gtk_widget_queue_draw(window_);
}

void Popover::look_changed() {
  // A hidden view does not draw: what it drew last shows the old look when it opens again.
  page_stale_ = page_stale_ || !visible();
  refill();
}

void Popover::paint(cairo_t* cr) const { paint_colour(cr, rgba_of(fill_)); }

void Popover::cover(cairo_t* cr) const {
  if (page_stale_) return paint_colour(cr, rgba_of(page_background(gtk_theme_is_dark())));
  // Only where the view left the window see-through, its rounded panel's edges blended in.
  if (fill_) paint_colour(cr, rgba_of(fill_), CAIRO_OPERATOR_DEST_OVER);
}

void Popover::on_focus_lost() {
  // Hiding a focused window takes its focus too: that is not a focus-loss hide.
  if (!gtk_widget_get_visible(window_)) return;
  hide();
  last_hidden_ = std::chrono::steady_clock::now();
}

void Popover::hide() { gtk_widget_hide(window_); }

bool Popover::visible() const { return gtk_widget_get_visible(window_) != FALSE; }

void Popover::show_again() {
  // The theme may have changed since the last time.
  refill();
  gtk_widget_show(window_);
  gtk_window_present(GTK_WINDOW(window_));
  if (!page_stale_) return;
  page_.after_next_frames([this] {
    page_stale_ = false;
    gtk_widget_queue_draw(window_);
  });
}

void Popover::on_tray_click(std::optional<Rect> anchor) {
  switch (tray_click_effect(gtk_widget_get_visible(window_), last_hidden_, std::chrono::steady_clock::now())) {
    case ClickEffect::hide: hide(); break;
    case ClickEffect::ignore: break;
    case ClickEffect::show: show_at(anchor); break;
  }
}

void Popover::show_at(std::optional<Rect> anchor) {
  const Point p = popover_position(anchor, popover_size, work_area_for(gtk_widget_get_display(window_), anchor));
  gtk_window_move(GTK_WINDOW(window_), p.x, p.y);
  show_again();
}
