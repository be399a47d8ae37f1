// A Secret Service that holds every call it receives, as one whose password prompt the
// user has left open: nothing is answered until the process gets SIGUSR1; then every
// held call, and every later one, is refused. For the test host's keyring test, on a
// private session bus. Writes "held" to standard output each time it holds a call, and
// "ready" once it owns the service's name.
#include <cstdio>
#include <mutex>
#include <vector>

#include <gio/gio.h>

#include "serve_secret_service.hpp"

namespace {

constexpr const char* refusal_name = "org.freedesktop.DBus.Error.Failed";
constexpr const char* refusal_text = "the keyring refused after holding the call";

std::mutex guard;
std::vector<GDBusMessage*> held;
bool refusing = false;

void refuse(GDBusConnection* bus, GDBusMessage* call) {
  GDBusMessage* reply = g_dbus_message_new_method_error_literal(call, refusal_name, refusal_text);
  g_dbus_connection_send_message(bus, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
  g_object_unref(reply);
  g_object_unref(call);
}

// Runs on GDBus's own thread for every message; a call kept here never reaches a handler.
GDBusMessage* hold_calls(GDBusConnection* bus, GDBusMessage* message, gboolean incoming, gpointer) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
  const std::lock_guard lock(guard);
  if (refusing) {
    refuse(bus, message);
    return nullptr;
  }
  held.push_back(message);
  std::printf("held\n");
  std::fflush(stdout);
  return nullptr;
}

gboolean answer_held(gpointer bus) {
  const std::lock_guard lock(guard);
  refusing = true;
  for (GDBusMessage* call : held) refuse(static_cast<GDBusConnection*>(bus), call);
  held.clear();
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main() { return serve_secret_service("held_secret_service", hold_calls, answer_held); }
