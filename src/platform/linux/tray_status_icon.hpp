#pragma once
// The tray icon on an XEmbed system tray (GtkStatusIcon), for panels that run no
// StatusNotifierWatcher.
#include "platform/linux/tray_status_notifier.hpp"

typedef struct _GtkStatusIcon GtkStatusIcon;
typedef struct _GtkWidget GtkWidget;

class StatusIconTray {
 public:
  StatusIconTray(const TrayHandlers& handlers, const TrayState& initial);
  ~StatusIconTray();
  StatusIconTray(const StatusIconTray&) = delete;
  StatusIconTray& operator=(const StatusIconTray&) = delete;

  // Main thread.
  void apply(const TrayState& state);
  void set_visible(bool visible);
  // Whether an XEmbed tray has taken the icon in.
  bool embedded() const;

  void on_activate();
  void on_menu();

 private:
  const TrayHandlers& handlers_;
  GtkStatusIcon* icon_;
  GtkWidget* menu_;
};
