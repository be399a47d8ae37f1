#pragma once
// The test host's desktop: it keeps what the poller showed so HTTP clients can read it,
// and hands each "statuses" event to the event stream.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "platform/desktop.hpp"

class RecordingTray final : public TrayDisplay {
 public:
  void show(const TrayState& state) override;
  // {"icon": …, "tooltip": …, "title": … or null}
  std::string json_text() const;

 private:
  mutable std::mutex mutex_;
  // What the tray shows before the first cycle: the normal icon and the product word.
  TrayState state_{TrayIcon::normal, "quorvel", std::nullopt};
};

class RecordingNotifier final : public Notifier {
 public:
  void notify(const std::string& title, const std::string& body) override;
  // Every notification so far, oldest first: [{"title": …, "body": …}, …]
  std::string json_text() const;

 private:
  mutable std::mutex mutex_;
  ordered_json shown_ = ordered_json::array();
};

class ForwardingEvents final : public EventSink {
 public:
  // Called on the poller's thread with the whole list; the receiver posts to its own loop.
  explicit ForwardingEvents(std::function<void(std::string)> forward) : forward_(std::move(forward)) {}
  void emit_statuses(const std::string& statuses_json) override { forward_(statuses_json); }

 private:
  std::function<void(std::string)> forward_;
};
