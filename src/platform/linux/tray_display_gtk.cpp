/*
 * Keeps the last TrayState and the handlers and shows them through a StatusNotifierTray. While no
 * watcher is on the bus, it also uses a StatusIconTray made on first need. Both trays keep
 * references to handlers_, so handlers_ is built before them. A one-shot timer started at
 * construction runs check_shown, which reports a missing tray.
 */
#include "platform/linux/tray_display_gtk.hpp"

#include <glib.h>

#include "common/log.hpp"
#include "platform/linux/icons_gdk.hpp"
#include "platform/linux/main_thread_glib.hpp"

namespace {

// Long enough for a panel starting with the session to bring up its watcher or its tray.
constexpr unsigned seconds_to_find_a_tray = 5;

gboolean shown_check_due(gpointer self) {
  static_cast<GtkTrayDisplay*>(self)->check_shown();
  return G_SOURCE_REMOVE;
}

}  // namespace

GtkTrayDisplay::GtkTrayDisplay(std::function<void(std::optional<Rect>)> left_click, std::function<void()> quit,
                               Notifier& notifier)
    : handlers_{std::move(left_click), std::move(quit), [this](bool present) { on_watcher(present); }},
      state_{TrayIcon::normal, "quorvel", std::nullopt},
      notifier_(notifier),
      icon_theme_(write_tray_icon_theme()),
      item_(std::make_unique<StatusNotifierTray>(handlers_, state_, icon_theme_)),
      shown_check_(g_timeout_add_seconds(seconds_to_find_a_tray, shown_check_due, this)) {}

GtkTrayDisplay::~GtkTrayDisplay() {
  // check_shown zeroes the id once the timer has fired, so only a pending timer is removed here.
  if (shown_check_ != 0) g_source_remove(shown_check_);
}

void GtkTrayDisplay::on_watcher(bool present) {
  // Sticky: once any watcher has been seen, check_shown stays quiet.
  watcher_seen_ = watcher_seen_ || present;
  // The fallback is built on the first absence and kept; after that it is only shown or hidden.
  if (!present && !fallback_) fallback_ = std::make_unique<StatusIconTray>(handlers_, state_);
  if (fallback_) fallback_->set_visible(!present);
}

void GtkTrayDisplay::check_shown() {
  shown_check_ = 0;
  // A withdrawn icon is the update's doing, not a missing tray.
  if (watcher_seen_ || !item_ || (fallback_ && fallback_->embedded())) return;
  standard_error().write(
      "quorvel: no system tray was found (no StatusNotifierWatcher on the session bus and no XEmbed tray), so the "
      "tray icon cannot be shown; quorvel keeps running and checking");
  notifier_.notify("quorvel cannot show its tray icon",
                   "No system tray was found: neither a StatusNotifierItem host nor an XEmbed tray is running. "
                   "quorvel keeps running and checking your services. On GNOME, the AppIndicator extension "
                   "provides a tray.");
}

void GtkTrayDisplay::show(const TrayState& state) {
  // Capturing state by reference works because the caller waits until the main thread has run
  // this.
  run_on_main([this, &state] {
    state_ = state;
    // A withdrawn icon is rebuilt from the new state instead of being updated.
    if (!item_) return restore();
    reapply();
  });
}

void GtkTrayDisplay::reapply() {
  if (item_) item_->apply(state_);
  if (fallback_) fallback_->apply(state_);
}

void GtkTrayDisplay::withdraw() {
  fallback_.reset();
  item_.reset();
}

void GtkTrayDisplay::restore() {
  if (!item_) item_ = std::make_unique<StatusNotifierTray>(handlers_, state_, icon_theme_);
}
