#pragma once
// The popover window `main`: 360 × 480, no title bar, always on top, not in the taskbar,
// not resizable, created hidden. It hides when it loses the focus and opens at the tray
// icon on a left click. It is see-through around the page's rounded panel only where a
// compositor blends it with the desktop; elsewhere, and until the page has loaded, it is
// filled with the page's background colour, never left black.
#include <optional>

#include "tray/appearance.hpp"
#include "tray/placement.hpp"
#include "tray/popover_toggle.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _cairo cairo_t;
class WebKitPage;

class Popover {
 public:
  // The window takes the page's widget; the page must outlive the window.
  explicit Popover(WebKitPage& page);
  ~Popover();
  Popover(const Popover&) = delete;
  Popover& operator=(const Popover&) = delete;

  // The release of a left click on the tray icon. `anchor` is the icon's rectangle or the
  // click point in logical pixels; none when the tray does not tell.
  void on_tray_click(std::optional<Rect> anchor);
  void on_focus_lost();
  void hide();
  bool visible() const;
  // Shows the window where it was last, as after a failed hand-over to an update.
  void show_again();

  // Used by the signal handlers: picks the fill again (the page loaded, the compositor
  // came or went, the theme changed) and paints it under the page.
  void refill();
  void paint(cairo_t* cr) const;
  // The theme changed: the fill follows at once, and a page drawn in the old look is covered
  // until it has drawn again.
  void look_changed();
  // Paints over the page while its last drawing is of an older look, and fills what the
  // page left see-through where the window must be opaque.
  void cover(cairo_t* cr) const;

 private:
  void show_at(std::optional<Rect> anchor);

  GtkWidget* window_;
  WebKitPage& page_;
  // Whether the window got a visual with an alpha channel.
  bool alpha_visual_ = false;
  bool page_loaded_ = false;
  // Whether the view's last drawing predates a change of look made while it was hidden.
  bool page_stale_ = false;
  // What fills the window under the page; none for see-through.
  std::optional<Colour> fill_;
  // The moment of the last focus-loss hide; main thread only.
  std::optional<MonotonicTime> last_hidden_;
};
