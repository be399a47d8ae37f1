// A Secret Service that holds every call it receives, as one whose password prompt the
// user has left open: nothing is answered until the process gets SIGUSR1; then every
// held call, and every later one, is refused. For the test host's keyring test, on a
// private session bus. Writes "held" to standard output each time it holds a call, and
// "ready" once it owns the service's name.
#include <csignal>
#include <cstdio>
#include <mutex>
#include <vector>

#include <gio/gio.h>
#include <glib-unix.h>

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

void on_name(GDBusConnection*, const gchar*, gpointer) {
  std::printf("ready\n");
  std::fflush(stdout);
}

void on_name_lost(GDBusConnection*, const gchar*, gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); }

}  // namespace

int main() {
  GError* failure = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
  if (bus == nullptr) {
    std::fprintf(stderr, "held_secret_service: %s\n", failure->message);
    return 1;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_dbus_connection_add_filter(bus, hold_calls, nullptr, nullptr);
  g_unix_signal_add(SIGUSR1, answer_held, bus);
  g_bus_own_name_on_connection(bus, "org.freedesktop.secrets", G_BUS_NAME_OWNER_FLAGS_NONE, on_name, on_name_lost, loop,
                               nullptr);
  g_main_loop_run(loop);
  return 0;
}
