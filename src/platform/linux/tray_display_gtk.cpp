#include "platform/linux/tray_display_gtk.hpp"

#include "platform/linux/icons_gdk.hpp"
#include "platform/linux/main_thread_glib.hpp"

GtkTrayDisplay::GtkTrayDisplay(std::function<void(std::optional<Rect>)> left_click, std::function<void()> quit)
    : handlers_{std::move(left_click), std::move(quit), [this](bool present) { on_watcher(present); }},
      state_{TrayIcon::normal, "quorvel", std::nullopt},
      icon_theme_(write_tray_icon_theme()),
      item_(std::make_unique<StatusNotifierTray>(handlers_, state_, icon_theme_)) {}

GtkTrayDisplay::~GtkTrayDisplay() = default;

void GtkTrayDisplay::on_watcher(bool present) {
  if (!present && !fallback_) fallback_ = std::make_unique<StatusIconTray>(handlers_, state_);
  if (fallback_) fallback_->set_visible(!present);
}

void GtkTrayDisplay::show(const TrayState& state) {
  run_on_main([this, &state] {
    state_ = state;
    if (!item_) {
      restore();
      return;
    }
    item_->apply(state);
    if (fallback_) fallback_->apply(state);
  });
}

void GtkTrayDisplay::withdraw() {
  fallback_.reset();
  item_.reset();
}

void GtkTrayDisplay::restore() {
  if (!item_) item_ = std::make_unique<StatusNotifierTray>(handlers_, state_, icon_theme_);
}
