#pragma once
// The tray as the poller sees it: a StatusNotifierItem while a watcher runs, an XEmbed
// status icon otherwise. Starts with the normal image, the tooltip "quorvel" and no title.
// When neither has shown the icon a few seconds after start, says so once.
#include <memory>

#include "platform/linux/tray_status_icon.hpp"
#include "platform/linux/tray_status_notifier.hpp"

class GtkTrayDisplay final : public TrayDisplay {
 public:
  GtkTrayDisplay(std::function<void(std::optional<Rect>)> left_click, std::function<void()> quit, Notifier& notifier);
  ~GtkTrayDisplay() override;

  // From any thread: carried out on the main thread, the caller waiting for it. Puts the
  // icon back if it was withdrawn.
  void show(const TrayState& state) override;
  // On the main thread: takes the icon off the tray before the program hands over to its
  // update; `restore` puts it back, as it was last shown, should the hand-over fail.
  void withdraw();
  void restore();
  // On the main thread: shows the current state again, so the image follows a new theme.
  void reapply();

  // Used by the start-up timer.
  void check_shown();

 private:
  void on_watcher(bool present);

  TrayHandlers handlers_;
  TrayState state_;
  Notifier& notifier_;
  std::string icon_theme_;
  std::unique_ptr<StatusNotifierTray> item_;
  std::unique_ptr<StatusIconTray> fallback_;
  bool watcher_seen_ = false;
  unsigned shown_check_ = 0;
};
