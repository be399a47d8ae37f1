#include "tray/popover_toggle.hpp"

ClickEffect tray_click_effect(bool window_visible, std::optional<MonotonicTime> last_hidden, MonotonicTime now) {
  if (window_visible) return ClickEffect::hide;
  if (last_hidden) {
    const auto since = now > *last_hidden ? now - *last_hidden : MonotonicTime::duration::zero();
    if (since < refocus_grace) return ClickEffect::ignore;
  }
  return ClickEffect::show;
}
