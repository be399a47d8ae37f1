#pragma once
#include "platform/desktop.hpp"

// Desktop notifications over org.freedesktop.Notifications. Each is shown from a thread
// of its own so a slow notification server holds up nobody.
class LibnotifyNotifier final : public Notifier {
 public:
  LibnotifyNotifier();
  ~LibnotifyNotifier() override;
  LibnotifyNotifier(const LibnotifyNotifier&) = delete;
  LibnotifyNotifier& operator=(const LibnotifyNotifier&) = delete;

  void notify(const std::string& title, const std::string& body) override;
};
