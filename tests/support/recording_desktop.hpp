#pragma once
// The one fake desktop of the tests and the headless test host: it records what the core
// showed (tray states, notifications, "statuses" events, hand-over steps) and can hand
// each event on. Every call may come from any thread.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "platform/desktop.hpp"

struct Note {
  std::string title;
  std::string body;
  bool operator==(const Note&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Note& note);

struct RecordingDesktop final : TrayDisplay, Notifier, EventSink, HandOver {
  RecordingDesktop() = default;
  // `forward` gets each "statuses" event, on the caller's thread, in place of keeping it;
  // the tray then keeps only its latest state.
  explicit RecordingDesktop(std::function<void(const std::string&)> forward) : forward_statuses(std::move(forward)) {}

  void show(const TrayState& state) override;
  void notify(const std::string& title, const std::string& body) override;
  void emit_statuses(const std::string& statuses_json) override;
  void exit_cleanup() override;
  void restore() override;

  // Waits until `count` events have been emitted; false only when that hangs (hang_bound).
  bool wait_for_events(std::size_t count);
  std::size_t event_count();

  // The tray as it shows now, {"icon": …, "tooltip": …, "title": … or null}; before the
  // first state, the normal icon and the product word.
  std::string tray_json();
  // Every notification so far, oldest first: [{"title": …, "body": …}, …]
  std::string notes_json();

  std::function<void(const std::string&)> forward_statuses;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<TrayState> trays;
  std::vector<Note> notes;
  std::vector<std::string> events;
  std::size_t emitted = 0;
  // The hand-over steps in order, and whether the tray icon is up after them.
  std::vector<std::string> handovers;
  bool tray_shown = true;
};
