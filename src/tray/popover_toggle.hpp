#pragma once
// What a left click on the tray icon does to the popover.
//
// Pressing the tray icon while the popover has the focus takes the focus away first: the
// window hides on focus loss before the click's release arrives. Without a grace period
// that release would show the window again at once, so a click within 250 ms of a
// focus-loss hide is taken as that same click and ignored.
#include <chrono>
#include <optional>

using MonotonicTime = std::chrono::steady_clock::time_point;

inline constexpr std::chrono::milliseconds refocus_grace{250};

enum class ClickEffect { hide, ignore, show };

// `last_hidden` is the moment of the last focus-loss hide (none yet: nothing to ignore).
// A moment after `now` counts as zero time since.
ClickEffect tray_click_effect(bool window_visible, std::optional<MonotonicTime> last_hidden, MonotonicTime now);
