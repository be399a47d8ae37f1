/*
 * Publishes the tray icon as a StatusNotifierItem object on the session bus and serves a one-item
 * Quit menu with libdbusmenu. Property reads and method calls arrive through GDBus callbacks that
 * route to StatusNotifierTray. The item owns a per-process bus name and watches for the
 * StatusNotifierWatcher, registering each time one appears and reporting presence through
 * TrayHandlers. apply keeps the last state and theme darkness and emits change signals only for
 * what differs. Failure to reach the bus or publish the object ends the program.
 */
#include "platform/linux/tray_status_notifier.hpp"

#include <cstdlib>
#include <iostream>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <libdbusmenu-glib/dbusmenu-glib.h>
#include <unistd.h>

#include "platform/linux/icons_gdk.hpp"
#include "platform/linux/pointer_gdk.hpp"
#include "platform/linux/theme_gtk.hpp"
#include "tray/appearance.hpp"

namespace {

constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* menu_path = "/MenuBar";
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";

// GDBus builds the object's method and property tables from this; its single interface is the one
// registered in the constructor.
constexpr const char* introspection = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="XAyatanaLabel" type="s" access="read"/>
    <property name="XAyatanaLabelGuide" type="s" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
    <signal name="XAyatanaNewLabel"><arg name="label" type="s"/><arg name="guide" type="s"/></signal>
  </interface>
</node>)xml";

// One image as the item protocol wants it: width, height and ARGB32 in network byte order.
GVariant* pixmap(std::string_view file, const std::optional<GlyphColours>& colours) {
  // The returned pixbuf is owned here and released once its pixels are copied.
  GdkPixbuf* image = tray_image(file, colours);
  // Adding alpha makes every pixel four bytes, which the loop's x * 4 step relies on.
  if (!gdk_pixbuf_get_has_alpha(image)) {
    GdkPixbuf* with_alpha = gdk_pixbuf_add_alpha(image, FALSE, 0, 0, 0);
    g_object_unref(image);
    image = with_alpha;
  }
  const int width = gdk_pixbuf_get_width(image), height = gdk_pixbuf_get_height(image);
  // Rows may be padded, so each row starts at y * stride rather than y * width * 4.
  const int stride = gdk_pixbuf_get_rowstride(image);
  const guchar* pixels = gdk_pixbuf_read_pixels(image);
  GByteArray* argb = g_byte_array_sized_new(static_cast<guint>(width * height * 4));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const guchar* p = pixels + y * stride + x * 4;
      // GdkPixbuf stores R, G, B, A, and the item wants A, R, G, B; for example, bytes 10, 20, 30,
      // 255 become 255, 10, 20, 30.
      const guchar out[4] = {p[3], p[0], p[1], p[2]};
      g_byte_array_append(argb, out, 4);
    }
  g_object_unref(image);
  GBytes* bytes = g_byte_array_free_to_bytes(argb);
  // The variant takes its own reference to the bytes, so the local one is dropped next.
  GVariant* data = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE);
  g_bytes_unref(bytes);
  return g_variant_new("(ii@ay)", width, height, data);
}

// One entry per file listed for the icon, all drawn with the glyph colours for the current theme.
GVariant* pixmaps(TrayIcon icon, bool dark_theme) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  const auto colours = tray_glyph_colours(icon, dark_theme);
  for (auto file : tray_image_files(icon)) g_variant_builder_add_value(&builder, pixmap(file, colours));
  return g_variant_builder_end(&builder);
}

// An empty a(iiay), so image properties without images still have the declared type.
GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
                 GDBusMethodInvocation* invocation, gpointer self) {
  // Scroll's (is) parameters leave x and y at zero, and on_method ignores Scroll anyway because it
  // acts on Activate alone.
  gint x = 0, y = 0;
  if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ii)"))) g_variant_get(parameters, "(ii)", &x, &y);
  static_cast<StatusNotifierTray*>(self)->on_method(method, x, y);
  // Every method gets an empty reply, whether or not it did anything.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                       gpointer self) {
  // property returns a new floating GVariant, which GDBus consumes as the reply.
  return static_cast<GVariant*>(static_cast<StatusNotifierTray*>(self)->property(name));
}

// No callback is given, so the watcher's answer to the registration is not looked at.
void register_with_watcher(GDBusConnection* bus, const std::string& name) {
  g_dbus_connection_call(bus, watcher_name, "/StatusNotifierWatcher", watcher_name, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                         nullptr);
}

void watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
  static_cast<StatusNotifierTray*>(self)->on_watcher(true);
}

void watcher_vanished(GDBusConnection*, const gchar*, gpointer self) {
  static_cast<StatusNotifierTray*>(self)->on_watcher(false);
}

// The data is the TrayHandlers the tray references, owned by the tray's creator.
void quit_chosen(DbusmenuMenuitem*, guint, gpointer handlers) { static_cast<const TrayHandlers*>(handlers)->quit(); }

[[noreturn]] void fatal(const std::string& what) {
  std::cerr << "quorvel: " << what << '\n';
  std::exit(1);
}

}  // namespace

StatusNotifierTray::StatusNotifierTray(const TrayHandlers& handlers, const TrayState& initial, std::string icon_theme)
    : handlers_(handlers),
      state_(initial),
      icon_theme_(std::move(icon_theme)),
      dark_theme_(gtk_theme_is_dark()),
      bus_name_("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1") {
  GError* failure = nullptr;
  // Without a session bus there is nothing to publish on, so the program stops; failure is set
  // whenever the result is null.
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
  if (bus_ == nullptr) fatal(std::string("no session bus for the tray icon: ") + failure->message);

  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
  // Only reads and method calls are handled, as every declared property is read-only.
  static const GDBusInterfaceVTable vtable{method_call, get_property, nullptr, {}};
  // The object is registered before the name is owned and the watcher watched, so any host that
  // learns the name can already read properties.
  object_id_ =
      g_dbus_connection_register_object(bus_, item_path, node->interfaces[0], &vtable, this, nullptr, &failure);
  g_dbus_node_info_unref(node);
  if (object_id_ == 0) fatal(std::string("cannot publish the tray icon: ") + failure->message);

  menu_ = dbusmenu_server_new(menu_path);
  menu_root_ = dbusmenu_menuitem_new();
  DbusmenuMenuitem* quit = dbusmenu_menuitem_new();
  dbusmenu_menuitem_property_set(quit, DBUSMENU_MENUITEM_PROP_LABEL, "Quit quorvel");
  dbusmenu_menuitem_property_set_bool(quit, DBUSMENU_MENUITEM_PROP_ENABLED, TRUE);
  g_signal_connect(quit, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(quit_chosen),
                   const_cast<TrayHandlers*>(&handlers_));
  dbusmenu_menuitem_child_append(menu_root_, quit);
  // The root's child list holds its own reference, so the local one goes.
  g_object_unref(quit);
  dbusmenu_server_set_root(menu_, menu_root_);

  // For example, process 4242 owns org.kde.StatusNotifierItem-4242-1; no callbacks are given, so
  // losing the name is not reported.
  name_id_ = g_bus_own_name_on_connection(bus_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr,
                                          nullptr, nullptr);
  // GDBus calls one of the two handlers once the watcher's owner is known, then on every change,
  // which is how the item follows panel restarts.
  watch_id_ = g_bus_watch_name_on_connection(bus_, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE, watcher_appeared,
                                             watcher_vanished, this, nullptr);
}

StatusNotifierTray::~StatusNotifierTray() {
  // Unwatching first keeps watcher callbacks from reaching an object being torn down.
  g_bus_unwatch_name(watch_id_);
  g_bus_unown_name(name_id_);
  g_dbus_connection_unregister_object(bus_, object_id_);
  g_object_unref(menu_root_);
  g_object_unref(menu_);
  // Flushing sends queued messages, such as releasing the name, before the connection reference is
  // dropped.
  g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  g_object_unref(bus_);
}

void StatusNotifierTray::on_watcher(bool present) {
  // Registering on every appearance lets a restarted watcher learn of the item again.
  if (present) register_with_watcher(bus_, bus_name_);
  handlers_.watcher_present(present);
}

void StatusNotifierTray::on_method(const std::string& method, int x, int y) {
  // ContextMenu, SecondaryActivate and Scroll are accepted and ignored; hosts reach the menu
  // through the Menu property.
  if (method != "Activate") return;
  // Some hosts send (0, 0) when they do not know where the pointer is.
  if (x == 0 && y == 0) return handlers_.left_click(std::nullopt);
  // The host's position goes through logical_click and becomes a zero-sized rectangle at that
  // point.
  const Point click = logical_click({x, y});
  handlers_.left_click(Rect{click.x, click.y, 0, 0});
}

// Each call builds a fresh value from state_, so a host reading after a change signal sees the
// current state.
void* StatusNotifierTray::property(const std::string& name) const {
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id" || name == "Title") return g_variant_new_string("quorvel");
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  // Hosts take the themed icon over the pixmap where they find it, and draw a symbolic one
  // in the panel's colour. The warning and failing states keep their coloured pixmaps.
  if (name == "IconName")
    return g_variant_new_string(state_.icon == TrayIcon::normal && !icon_theme_.empty() ? tray_symbolic_icon : "");
  // Empty when there is no icon folder, in which case IconName is empty too and hosts fall back to
  // IconPixmap.
  if (name == "IconThemePath") return g_variant_new_string(icon_theme_.c_str());
  if (name == "IconPixmap") return pixmaps(state_.icon, dark_theme_);
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return no_pixmaps();
  // The tuple is icon name, icon pixmaps, title and text; the tooltip goes in the title slot, and
  // the rest is empty.
  if (name == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), state_.tooltip.c_str(), "");
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (name == "Menu") return g_variant_new_object_path(menu_path);
  if (name == "XAyatanaLabel") return g_variant_new_string(state_.title.value_or("").c_str());
  // The remaining declared properties (OverlayIconName, AttentionIconName, AttentionMovieName,
  // XAyatanaLabelGuide) are strings and read as empty.
  return g_variant_new_string("");
}

void StatusNotifierTray::emit(const char* signal, void* args) const {
  // Null args send the signal with no body, as the signals without arguments expect.
  g_dbus_connection_emit_signal(bus_, nullptr, item_path, item_interface, signal, static_cast<GVariant*>(args),
                                nullptr);
}

void StatusNotifierTray::apply(const TrayState& state) {
  // exchange stores the new state and keeps the old one for the comparisons below.
  const TrayState old = std::exchange(state_, state);
  // The theme is read again on each apply, so a reapply after a switch from light to dark emits
  // NewIcon with an unchanged icon.
  const bool was_dark = std::exchange(dark_theme_, gtk_theme_is_dark());
  if (old.icon != state.icon || was_dark != dark_theme_) emit("NewIcon", nullptr);
  if (old.tooltip != state.tooltip) emit("NewToolTip", nullptr);
  // The label signal carries the new label and an empty guide, matching XAyatanaNewLabel's two
  // strings.
  if (old.title != state.title) emit("XAyatanaNewLabel", g_variant_new("(ss)", state.title.value_or("").c_str(), ""));
}
