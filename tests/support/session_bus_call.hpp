#pragma once
// A test's own call on the session bus, as another program makes it.
#include <memory>

#include <gio/gio.h>

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// One call on the session bus; null when it failed.
inline VariantPtr call_on_session_bus(const char* destination, const char* path, const char* interface,
                                      const char* method, GVariant* arguments, const char* reply_type) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  VariantPtr reply(g_dbus_connection_call_sync(bus, destination, path, interface, method, arguments,
                                               G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                                               nullptr));
  g_object_unref(bus);
  return reply;
}
