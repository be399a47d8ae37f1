#include "recording_desktop.hpp"

#include "common/json.hpp"
#include "eventually.hpp"

namespace {

const char* icon_word(TrayIcon icon) {
  switch (icon) {
    case TrayIcon::normal: return "normal";
    case TrayIcon::warning: return "warning";
    case TrayIcon::failing: return "failing";
  }
  return "normal";
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Note& note) { return out << note.title << " | " << note.body; }

void RecordingDesktop::show(const TrayState& state) {
  std::lock_guard lock(mutex);
  // A forwarding desktop serves a long-running host: it keeps what it shows now, not the past.
  if (forward_statuses) trays.clear();
  trays.push_back(state);
}

void RecordingDesktop::notify(const std::string& title, const std::string& body) {
  std::lock_guard lock(mutex);
  notes.push_back({title, body});
}

void RecordingDesktop::emit_statuses(const std::string& statuses_json) {
  {
    std::lock_guard lock(mutex);
    ++emitted;
    if (!forward_statuses) events.push_back(statuses_json);
    // Notified under the lock: a waiter that returns may destroy the desktop at once.
    changed.notify_all();
  }
  if (forward_statuses) forward_statuses(statuses_json);
}

void RecordingDesktop::exit_cleanup() {
  std::lock_guard lock(mutex);
  handovers.emplace_back("exit clean-up");
  tray_shown = false;
}

void RecordingDesktop::restore() {
  std::lock_guard lock(mutex);
  handovers.emplace_back("restore");
  tray_shown = true;
}

bool RecordingDesktop::wait_for_events(std::size_t count) {
  std::unique_lock lock(mutex);
  return changed.wait_for(lock, hang_bound, [&] { return emitted >= count; });
}

std::size_t RecordingDesktop::event_count() {
  std::lock_guard lock(mutex);
  return emitted;
}

std::string RecordingDesktop::tray_json() {
  std::lock_guard lock(mutex);
  const TrayState state = trays.empty() ? TrayState{TrayIcon::normal, "quorvel", std::nullopt} : trays.back();
  ordered_json out = ordered_json::object();
  out["icon"] = icon_word(state.icon);
  out["tooltip"] = state.tooltip;
  out["title"] = state.title ? ordered_json(*state.title) : ordered_json(nullptr);
  return to_compact_json(out);
}

std::string RecordingDesktop::notes_json() {
  std::lock_guard lock(mutex);
  ordered_json out = ordered_json::array();
  for (const auto& note : notes) out.push_back(ordered_json{{"title", note.title}, {"body", note.body}});
  return to_compact_json(out);
}
