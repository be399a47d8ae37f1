#pragma once
// The popover window `main`: 360 × 480, no title bar, transparent, always on top, not in
// the taskbar, not resizable, created hidden. It hides when it loses the focus and opens
// at the tray icon on a left click.
#include <optional>

#include "tray/placement.hpp"
#include "tray/popover_toggle.hpp"

typedef struct _GtkWidget GtkWidget;

class Popover {
 public:
  // `content` is the page's widget; the window takes it.
  explicit Popover(GtkWidget* content);
  ~Popover();
  Popover(const Popover&) = delete;
  Popover& operator=(const Popover&) = delete;

  // The release of a left click on the tray icon. `anchor` is the icon's rectangle or the
  // click point in root-window pixels; none when the tray does not tell.
  void on_tray_click(std::optional<Rect> anchor);
  void on_focus_lost();
  void hide();
  bool visible() const;
  // Shows the window where it was last, as after a failed hand-over to an update.
  void show_again();

 private:
  void show_at(std::optional<Rect> anchor);

  GtkWidget* window_;
  // The moment of the last focus-loss hide; main thread only.
  std::optional<MonotonicTime> last_hidden_;
};
