#include "recorders.hpp"

namespace {

const char* icon_word(TrayIcon icon) {
  switch (icon) {
    case TrayIcon::normal:
      return "normal";
    case TrayIcon::warning:
      return "warning";
    case TrayIcon::failing:
      return "failing";
  }
  return "normal";
}

}  // namespace

void RecordingTray::show(const TrayState& state) {
  std::lock_guard lock(mutex_);
  state_ = state;
}

std::string RecordingTray::json_text() const {
  std::lock_guard lock(mutex_);
  ordered_json out = ordered_json::object();
  out["icon"] = icon_word(state_.icon);
  out["tooltip"] = state_.tooltip;
  out["title"] = state_.title ? ordered_json(*state_.title) : ordered_json(nullptr);
  return to_compact_json(out);
}

void RecordingNotifier::notify(const std::string& title, const std::string& body) {
  std::lock_guard lock(mutex_);
  ordered_json note = ordered_json::object();
  note["title"] = title;
  note["body"] = body;
  shown_.push_back(std::move(note));
}

std::string RecordingNotifier::json_text() const {
  std::lock_guard lock(mutex_);
  return to_compact_json(shown_);
}
