#include "platform/linux/desktop_app_gtk.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <malloc.h>

#include <gtk/gtk.h>

#include "platform/linux/main_thread_glib.hpp"
#include "platform/linux/popover_gtk.hpp"
#include "platform/linux/theme_gtk.hpp"
#include "platform/linux/tray_display_gtk.hpp"

DesktopApp::DesktopApp(int& argc, char**& argv) {
  // The C library's allocator as tune_page_engine() sets it for the web view's processes,
  // before this process's threads start: they ask for little memory once the page is up.
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_TRIM_THRESHOLD, 16 * 1024);
  mallopt(M_TOP_PAD, 16 * 1024);
  tune_page_engine();
  // The popover is placed at the tray icon, which native Wayland does not allow: prefer
  // X11 (XWayland there) and take any other backend only when there is no X server.
  gdk_set_allowed_backends("x11,*");
  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "quorvel: cannot open the display\n";
    std::exit(1);
  }
}

DesktopApp::~DesktopApp() = default;

EventSink& DesktopApp::create_window(CommandHandler handle) {
  page_ = std::make_unique<WebKitPage>(std::move(handle), opener_);
  popover_ = std::make_unique<Popover>(*page_);
  return *page_;
}

TrayDisplay& DesktopApp::create_tray() {
  tray_ = std::make_unique<GtkTrayDisplay>([this](std::optional<Rect> anchor) { popover_->on_tray_click(anchor); },
                                           [] { gtk_main_quit(); }, notifier_);
  // A new theme reaches the icon and the popover's fill before the user sees either again.
  theme_watch_ = std::make_unique<ThemeWatch>([this] {
    popover_->look_changed();
    tray_->reapply();
  });
  return *tray_;
}

void DesktopApp::run() {
  gtk_main();
  exit_cleanup();
  std::fflush(nullptr);
  std::_Exit(0);
}

void DesktopApp::exit_cleanup() {
  run_on_main([this] {
    if (tray_) tray_->withdraw();
    window_was_shown_ = popover_ && popover_->visible();
    if (popover_) popover_->hide();
  });
}

void DesktopApp::restore() {
  run_on_main([this] {
    if (tray_) tray_->restore();
    if (window_was_shown_) popover_->show_again();
    window_was_shown_ = false;
  });
}
