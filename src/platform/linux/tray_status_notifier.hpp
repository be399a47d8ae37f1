#pragma once
// The tray icon as a StatusNotifierItem on the session bus, its menu served with
// libdbusmenu. `Activate(x, y)` is the left click and gives the pointer position. The
// item registers with the StatusNotifierWatcher whenever one appears, so a panel that
// restarts finds it again.
#include <functional>
#include <optional>
#include <string>

#include "platform/desktop.hpp"
#include "tray/placement.hpp"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _DbusmenuServer DbusmenuServer;
typedef struct _DbusmenuMenuitem DbusmenuMenuitem;

struct TrayHandlers {
  // The release of a left click; the icon's rectangle or the pointer, in logical pixels.
  std::function<void(std::optional<Rect>)> left_click;
  // The menu's "Quit quorvel".
  std::function<void()> quit;
  // Whether a StatusNotifierWatcher is on the bus (the panel shows this item).
  std::function<void(bool)> watcher_present;
};

class StatusNotifierTray {
 public:
  // `icon_theme` is the folder holding the symbolic icon; empty when there is none.
  StatusNotifierTray(const TrayHandlers& handlers, const TrayState& initial, std::string icon_theme);
  ~StatusNotifierTray();
  StatusNotifierTray(const StatusNotifierTray&) = delete;
  StatusNotifierTray& operator=(const StatusNotifierTray&) = delete;

  // Main thread.
  void apply(const TrayState& state);

  // Used by the D-Bus callbacks.
  void on_method(const std::string& method, int x, int y);
  void* property(const std::string& name) const;
  void on_watcher(bool present);

 private:
  void emit(const char* signal, void* args) const;

  const TrayHandlers& handlers_;
  TrayState state_;
  std::string icon_theme_;
  // Whether the pixmaps last published are those of a dark theme.
  bool dark_theme_;
  std::string bus_name_;
  GDBusConnection* bus_ = nullptr;
  unsigned object_id_ = 0;
  unsigned name_id_ = 0;
  unsigned watch_id_ = 0;
  DbusmenuServer* menu_ = nullptr;
  DbusmenuMenuitem* menu_root_ = nullptr;
};
