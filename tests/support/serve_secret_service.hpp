#pragma once
// The main loop of a stand-in Secret Service on the session bus: `filter` sees every message
// on GDBus's own thread and answers the calls it keeps, `on_signal` runs on SIGUSR1 with the bus. Writes
// "ready" once it owns the service's name; ends when it loses it.
#include <csignal>
#include <cstdio>

#include <gio/gio.h>
#include <glib-unix.h>

inline int serve_secret_service(const char* program, GDBusMessageFilterFunction filter, GSourceFunc on_signal) {
  GError* failure = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
  if (bus == nullptr) {
    std::fprintf(stderr, "%s: %s\n", program, failure->message);
    return 1;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_dbus_connection_add_filter(bus, filter, nullptr, nullptr);
  g_unix_signal_add(SIGUSR1, on_signal, bus);
  const auto on_name = [](GDBusConnection*, const gchar*, gpointer) {
    std::printf("ready\n");
    std::fflush(stdout);
  };
  const auto on_name_lost = [](GDBusConnection*, const gchar*, gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
  };
  g_bus_own_name_on_connection(bus, "org.freedesktop.secrets", G_BUS_NAME_OWNER_FLAGS_NONE, on_name, on_name_lost, loop,
                               nullptr);
  g_main_loop_run(loop);
  return 0;
}
