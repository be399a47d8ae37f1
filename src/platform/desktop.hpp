#pragma once
// What the core asks of the desktop: the tray display, notifications, the page's
// "statuses" event, opening links and stepping aside for an update. Linux implementations live in platform/linux;
// tests pass recording doubles.
#include <optional>
#include <string>

#include "common/result.hpp"

enum class TrayIcon { normal, warning, failing };

struct TrayState {
  TrayIcon icon = TrayIcon::normal;
  std::string tooltip;
  std::optional<std::string> title;
};

struct TrayDisplay {
  virtual ~TrayDisplay() = default;
  // Called from any thread; implementations post to their own loop.
  virtual void show(const TrayState& state) = 0;
};

struct Notifier {
  virtual ~Notifier() = default;
  // Title and body are plain text; an implementation escapes them where its server
  // reads markup.
  virtual void notify(const std::string& title, const std::string& body) = 0;
};

struct EventSink {
  virtual ~EventSink() = default;
  // The "statuses" event with the whole list as a JSON array.
  virtual void emit_statuses(const std::string& statuses_json) = 0;
};

struct UrlOpener {
  virtual ~UrlOpener() = default;
  virtual Status open(const std::string& url) = 0;
};

// The shell's part in handing the program over to its new version.
struct HandOver {
  virtual ~HandOver() = default;
  // The exit clean-up, the same as at a normal end: the tray icon is taken away and the
  // window hidden. Called from any thread just before the program file is replaced;
  // returns when it is done.
  virtual void exit_cleanup() = 0;
  // Undoes the exit clean-up when the new version could not be put in place or started:
  // the tray icon comes back at once, and the window if it was shown. Any thread.
  virtual void restore() = 0;
};
