// GtkStatusIcon is deprecated in GTK 3, yet it is the only way onto an XEmbed tray.
#define GDK_DISABLE_DEPRECATION_WARNINGS
#include "platform/linux/tray_status_icon.hpp"

#include <gtk/gtk.h>

#include "platform/linux/icons_gdk.hpp"
#include "platform/linux/theme_gtk.hpp"
#include "tray/appearance.hpp"

namespace {

// GTK callbacks whose data is the StatusIconTray; the menu item's data is the TrayHandlers it
// references.
void activated(GtkStatusIcon*, gpointer self) { static_cast<StatusIconTray*>(self)->on_activate(); }

void menu_requested(GtkStatusIcon*, guint, guint, gpointer self) { static_cast<StatusIconTray*>(self)->on_menu(); }

void quit_chosen(GtkMenuItem*, gpointer handlers) { static_cast<const TrayHandlers*>(handlers)->quit(); }

}  // namespace

StatusIconTray::StatusIconTray(const TrayHandlers& handlers, const TrayState& initial)
    : handlers_(handlers), icon_(gtk_status_icon_new()), menu_(gtk_menu_new()) {
  GtkWidget* quit = gtk_menu_item_new_with_label("Quit quorvel");
  // The handlers belong to the creator, so they must outlive this icon.
  g_signal_connect(quit, "activate", G_CALLBACK(quit_chosen), const_cast<TrayHandlers*>(&handlers_));
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), quit);
  gtk_widget_show_all(menu_);
  // Taking the floating reference keeps the parentless menu alive; the destructor destroys it and
  // drops that reference.
  g_object_ref_sink(menu_);
  g_signal_connect(icon_, "activate", G_CALLBACK(activated), this);
  g_signal_connect(icon_, "popup-menu", G_CALLBACK(menu_requested), this);
  apply(initial);
}

StatusIconTray::~StatusIconTray() {
  // Hidden before release, so the tray drops the icon even if another reference keeps the object.
  gtk_status_icon_set_visible(icon_, FALSE);
  g_object_unref(icon_);
  gtk_widget_destroy(menu_);
  g_object_unref(menu_);
}

void StatusIconTray::apply(const TrayState& state) {
  // An XEmbed tray draws the pixmap as it is, on a panel of any colour: the edged glyph.
  GdkPixbuf* image =
      tray_image(tray_image_files(state.icon).front(), tray_glyph_colours(state.icon, gtk_theme_is_dark()));
  gtk_status_icon_set_from_pixbuf(icon_, image);
  // The status icon holds its own reference to the pixbuf, so the one from tray_image is released.
  g_object_unref(image);
  gtk_status_icon_set_tooltip_text(icon_, state.tooltip.c_str());
  // Without a title, the program's name is used.
  gtk_status_icon_set_title(icon_, state.title.value_or("quorvel").c_str());
}

void StatusIconTray::set_visible(bool visible) { gtk_status_icon_set_visible(icon_, visible); }

bool StatusIconTray::embedded() const { return gtk_status_icon_is_embedded(icon_) != FALSE; }

void StatusIconTray::on_activate() {
  GdkRectangle area{};
  // Geometry is unavailable when the icon is not embedded; the click then carries no position.
  if (gtk_status_icon_get_geometry(icon_, nullptr, &area, nullptr))
    handlers_.left_click(Rect{area.x, area.y, area.width, area.height});
  else handlers_.left_click(std::nullopt);
}

// The menu opens at the pointer of the event being handled.
void StatusIconTray::on_menu() { gtk_menu_popup_at_pointer(GTK_MENU(menu_), gtk_get_current_event()); }
