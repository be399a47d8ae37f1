#pragma once
// The desktop side of the program on GTK: the URL opener, desktop notifications, the
// popover window `main` with its page, and the tray icon with its menu. Everything here
// runs on the main thread except where a method says otherwise.
#include <memory>

#include "platform/linux/notifier_libnotify.hpp"
#include "platform/linux/url_opener_gio.hpp"
#include "platform/linux/web_view_webkit.hpp"

class Popover;
class GtkTrayDisplay;
class ThemeWatch;

class DesktopApp final : public HandOver {
 public:
  // Initialises GTK (exits when there is no display) and the opener and notifications.
  DesktopApp(int& argc, char**& argv);
  ~DesktopApp() override;
  DesktopApp(const DesktopApp&) = delete;
  DesktopApp& operator=(const DesktopApp&) = delete;

  Notifier& notifier() { return notifier_; }

  // Creates the window `main`, hidden, with the page loading into it; the page's commands
  // go to `handle`.
  EventSink& create_window(CommandHandler handle);
  // Builds the tray icon and its menu: a left click toggles the window, "Quit quorvel"
  // ends the program. The window must exist.
  TrayDisplay& create_tray();

  // Runs the main loop until "Quit quorvel", runs the exit clean-up and ends the process
  // with exit code 0. Running tasks are not waited for: they write nothing that could be
  // lost.
  [[noreturn]] void run();
  // The exit clean-up: the tray icon is taken away and the window hidden. Callable from
  // any thread (the update install runs it before it replaces the program); returns when
  // it is done.
  void exit_cleanup() override;
  // After a failed hand-over to an update: the tray icon back, and the window if the
  // clean-up hid it. Any thread; returns when it is done.
  void restore() override;

 private:
  GioUrlOpener opener_;
  LibnotifyNotifier notifier_;
  std::unique_ptr<WebKitPage> page_;
  std::unique_ptr<Popover> popover_;
  std::unique_ptr<GtkTrayDisplay> tray_;
  std::unique_ptr<ThemeWatch> theme_watch_;
  // Whether the last exit clean-up hid a shown window; main thread only.
  bool window_was_shown_ = false;
};
