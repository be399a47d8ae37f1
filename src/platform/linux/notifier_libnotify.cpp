#include "platform/linux/notifier_libnotify.hpp"

#include <thread>

#include <libnotify/notify.h>

namespace {

bool server_reads_markup() {
  GList* caps = notify_get_server_caps();
  bool markup = false;
  for (GList* c = caps; c != nullptr; c = c->next)
    if (g_strcmp0(static_cast<const char*>(c->data), "body-markup") == 0) markup = true;
  g_list_free_full(caps, g_free);
  return markup;
}

// A server that reads markup would take "&" or "<" in a detail as markup: escape them so
// the text shows as written.
std::string body_for_server(const std::string& body) {
  if (!server_reads_markup()) return body;
  gchar* escaped = g_markup_escape_text(body.c_str(), -1);
  std::string out = escaped;
  g_free(escaped);
  return out;
}

void show(const std::string& title, const std::string& body) {
  NotifyNotification* n = notify_notification_new(title.c_str(), body_for_server(body).c_str(), nullptr);
  notify_notification_set_hint(n, "desktop-entry", g_variant_new_string("fr.tramwik.quorvel"));
  notify_notification_show(n, nullptr);
  g_object_unref(n);
}

}  // namespace

LibnotifyNotifier::LibnotifyNotifier() { notify_init("quorvel"); }

LibnotifyNotifier::~LibnotifyNotifier() { notify_uninit(); }

void LibnotifyNotifier::notify(const std::string& title, const std::string& body) {
  std::thread(show, title, body).detach();
}
