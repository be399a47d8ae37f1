// A Secret Service that answers what the Secret Service API allows and gnome-keyring never
// does: a deletion or a new item that asks the user to confirm in a prompt. It serves one
// open collection (the default one) and one locked collection, answers only what the store's
// calls need, and runs on the private session bus of the test that starts it.
//
//   --delete-prompt=confirm|decline   Item.Delete answers a prompt, completed as the user chose
//   --create-prompt=confirm|dismiss   CreateItem answers a prompt, completed as the user chose;
//                                     a dismissed one leaves nothing stored
//   --locked-item=TARGET              an item in the locked collection; unlocking it brings a
//                                     prompt held open until SIGUSR1, then cancelled
//
// Writes "ready" once it owns the service's name and "prompt" each time a prompt is shown.
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "serve_secret_service.hpp"

namespace {

constexpr const char* root = "/org/freedesktop/secrets";
constexpr const char* open_collection = "/org/freedesktop/secrets/collection/open";
constexpr const char* locked_collection = "/org/freedesktop/secrets/collection/shut";
constexpr const char* session_path = "/org/freedesktop/secrets/session/1";

struct Item {
  std::string collection;
  std::map<std::string, std::string> attributes;
  std::string secret;
};

// How a prompt ends: dismissed or not, and its result.
struct Completion {
  bool dismissed;
  GVariant* result;
};

struct Prompt {
  std::function<Completion()> ending;
  // An unlock prompt stays open until SIGUSR1; every other one ends as soon as it shows.
  bool held_open;
};

struct Service {
  std::string delete_prompt;
  std::string create_prompt;
  std::mutex guard;
  std::map<std::string, Item> items;
  int made = 0;
  std::map<std::string, Prompt> prompts;
  // Unlock prompts shown and left open until SIGUSR1.
  std::vector<std::string> held;
  bool cancel_unlocks = false;
};

Service service;
// Set by the first call; used under the guard.
GDBusConnection* bus = nullptr;

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

void reply(GDBusMessage* call, GVariant* body) {
  GDBusMessage* answer = g_dbus_message_new_method_reply(call);
  g_dbus_message_set_body(answer, body);
  g_dbus_connection_send_message(bus, answer, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
  g_object_unref(answer);
}

void refuse(GDBusMessage* call, const char* name, const std::string& text) {
  GDBusMessage* answer = g_dbus_message_new_method_error_literal(call, name, text.c_str());
  g_dbus_connection_send_message(bus, answer, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
  g_object_unref(answer);
}

void complete(const std::string& prompt, Completion done) {
  g_dbus_connection_emit_signal(bus, nullptr, prompt.c_str(), "org.freedesktop.Secret.Prompt", "Completed",
                                g_variant_new("(bv)", done.dismissed, done.result), nullptr);
}

// Called with the guard held.
std::string new_prompt(std::function<Completion()> ending, bool held_open = false) {
  const std::string path = std::string(root) + "/prompt/" + std::to_string(++service.made);
  service.prompts[path] = Prompt{std::move(ending), held_open};
  return path;
}

GVariant* paths(const std::vector<std::string>& list) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("ao"));
  for (const auto& path : list) g_variant_builder_add(&builder, "o", path.c_str());
  return g_variant_builder_end(&builder);
}

GVariant* secret_of(const Item& item) {
  return g_variant_new("(o@ay@ays)", session_path, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                       g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, item.secret.data(), item.secret.size(), 1),
                       "text/plain");
}

bool matches(const Item& item, GVariant* wanted) {
  GVariantIter iter;
  g_variant_iter_init(&iter, wanted);
  const gchar* key = nullptr;
  const gchar* value = nullptr;
  while (g_variant_iter_next(&iter, "{&s&s}", &key, &value)) {
    const auto found = item.attributes.find(key);
    if (found == item.attributes.end() || found->second != value) return false;
  }
  return true;
}

// Secrets travel in the clear: the stand-in offers no encrypted session.
void open_session(GDBusMessage* call, GVariant* args) {
  const gchar* algorithm = nullptr;
  g_variant_get_child(args, 0, "&s", &algorithm);
  if (!g_str_equal(algorithm, "plain")) {
    return refuse(call, "org.freedesktop.DBus.Error.NotSupported", "only plain sessions");
  }
  reply(call, g_variant_new("(vo)", g_variant_new_string(""), session_path));
}

void search_items(GDBusMessage* call, GVariant* args) {
  GVariant* wanted = g_variant_get_child_value(args, 0);
  std::vector<std::string> unlocked, locked;
  for (const auto& [path, item] : service.items) {
    if (!matches(item, wanted)) continue;
    (item.collection == locked_collection ? locked : unlocked).push_back(path);
  }
  g_variant_unref(wanted);
  reply(call, g_variant_new("(@ao@ao)", paths(unlocked), paths(locked)));
}

void get_secrets(GDBusMessage* call, GVariant* args) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{o(oayays)}"));
  GVariantIter* asked = nullptr;
  const gchar* session = nullptr;
  g_variant_get(args, "(ao&o)", &asked, &session);
  const gchar* path = nullptr;
  while (g_variant_iter_next(asked, "&o", &path)) {
    const auto found = service.items.find(path);
    if (found != service.items.end() && found->second.collection != locked_collection) {
      g_variant_builder_add(&builder, "{o@(oayays)}", path, secret_of(found->second));
    }
  }
  g_variant_iter_free(asked);
  reply(call, g_variant_new("(@a{o(oayays)})", g_variant_builder_end(&builder)));
}

void unlock(GDBusMessage* call, GVariant* args) {
  GVariantIter* asked = nullptr;
  g_variant_get(args, "(ao)", &asked);
  std::vector<std::string> open;
  bool needs_prompt = false;
  const gchar* path = nullptr;
  while (g_variant_iter_next(asked, "&o", &path)) {
    const auto found = service.items.find(path);
    const bool in_locked = g_str_equal(path, locked_collection) ||
                           (found != service.items.end() && found->second.collection == locked_collection);
    if (in_locked) {
      needs_prompt = true;
    } else {
      open.emplace_back(path);
    }
  }
  g_variant_iter_free(asked);
  const std::string prompt = needs_prompt ? new_prompt(
                                                [] {
                                                  return Completion{true, g_variant_new("ao", nullptr)};
                                                },
                                                true)
                                          : "/";
  reply(call, g_variant_new("(@aoo)", paths(open), prompt.c_str()));
}

std::map<std::string, std::string> attributes_of(GVariant* properties) {
  std::map<std::string, std::string> attributes;
  GVariant* given =
      g_variant_lookup_value(properties, "org.freedesktop.Secret.Item.Attributes", G_VARIANT_TYPE("a{ss}"));
  if (!given) return attributes;
  GVariantIter iter;
  g_variant_iter_init(&iter, given);
  const gchar* key = nullptr;
  const gchar* value = nullptr;
  while (g_variant_iter_next(&iter, "{&s&s}", &key, &value)) attributes[key] = value;
  g_variant_unref(given);
  return attributes;
}

// Called with the guard held. Replaces an item with the same attributes, as asked.
std::string store(Item item) {
  for (auto& [path, held] : service.items) {
    if (held.collection == item.collection && held.attributes == item.attributes) {
      held.secret = item.secret;
      return path;
    }
  }
  const std::string path = std::string(open_collection) + "/" + std::to_string(++service.made);
  service.items[path] = std::move(item);
  return path;
}

void create_item(GDBusMessage* call, GVariant* args) {
  GVariant* properties = g_variant_get_child_value(args, 0);
  GVariant* secret = g_variant_get_child_value(args, 1);
  GVariant* value = g_variant_get_child_value(secret, 2);
  gsize length = 0;
  const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(value, &length, 1));
  Item item{open_collection, attributes_of(properties), std::string(bytes, length)};
  g_variant_unref(value);
  g_variant_unref(secret);
  g_variant_unref(properties);
  if (service.create_prompt.empty()) {
    const std::string path = store(std::move(item));
    reply(call, g_variant_new("(oo)", path.c_str(), "/"));
    return;
  }
  const bool confirmed = service.create_prompt == "confirm";
  const std::string prompt = new_prompt([confirmed, item = std::move(item)] {
    if (!confirmed) return Completion{true, g_variant_new_object_path("/")};
    return Completion{false, g_variant_new_object_path(store(item).c_str())};
  });
  reply(call, g_variant_new("(oo)", "/", prompt.c_str()));
}

void delete_item(GDBusMessage* call, const std::string& path) {
  if (service.delete_prompt.empty()) {
    service.items.erase(path);
    reply(call, g_variant_new("(o)", "/"));
    return;
  }
  const bool confirmed = service.delete_prompt == "confirm";
  const std::string prompt = new_prompt([confirmed, path] {
    if (confirmed) service.items.erase(path);
    return Completion{!confirmed, g_variant_new_string("")};
  });
  reply(call, g_variant_new("(o)", prompt.c_str()));
}

void show_prompt(GDBusMessage* call, const std::string& path) {
  const auto found = service.prompts.find(path);
  if (found == service.prompts.end()) return refuse(call, "org.freedesktop.Secret.Error.NoSuchObject", path);
  reply(call, g_variant_new("()"));
  say("prompt");
  if (found->second.held_open && !service.cancel_unlocks) {
    service.held.push_back(path);
    return;
  }
  const Completion done = found->second.ending();
  service.prompts.erase(found);
  complete(path, done);
}

void property(GDBusMessage* call, const std::string& path, const char* member) {
  if (g_str_equal(member, "GetAll")) return reply(call, g_variant_new("(@a{sv})", g_variant_new("a{sv}", nullptr)));
  const bool collection = path == open_collection || path == locked_collection;
  if (!collection) return refuse(call, "org.freedesktop.DBus.Error.InvalidArgs", "no such property");
  reply(call, g_variant_new("(v)", g_variant_new_boolean(path == locked_collection)));
}

// Runs on GDBus's own thread for every message; a call answered here reaches no handler.
GDBusMessage* serve(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
  const std::string path = g_dbus_message_get_path(message);
  const std::string member = g_dbus_message_get_member(message);
  GVariant* args = g_dbus_message_get_body(message);
  const std::lock_guard lock(service.guard);
  bus = connection;
  if (member == "OpenSession") {
    open_session(message, args);
  } else if (member == "ReadAlias") {
    reply(message, g_variant_new("(o)", open_collection));
  } else if (member == "SearchItems") {
    search_items(message, args);
  } else if (member == "GetSecrets") {
    get_secrets(message, args);
  } else if (member == "GetSecret" && service.items.contains(path)) {
    reply(message, g_variant_new("(@(oayays))", secret_of(service.items[path])));
  } else if (member == "Unlock") {
    unlock(message, args);
  } else if (member == "CreateItem") {
    create_item(message, args);
  } else if (member == "Delete" && service.items.contains(path)) {
    delete_item(message, path);
  } else if (member == "Prompt") {
    show_prompt(message, path);
  } else if (member == "Get" || member == "GetAll") {
    property(message, path, member.c_str());
  } else {
    refuse(message, "org.freedesktop.DBus.Error.UnknownMethod", member + " on " + path);
  }
  g_object_unref(message);
  return nullptr;
}

gboolean cancel_held(gpointer) {
  const std::lock_guard lock(service.guard);
  service.cancel_unlocks = true;
  for (const auto& path : service.held) {
    complete(path, service.prompts[path].ending());
    service.prompts.erase(path);
  }
  service.held.clear();
  return G_SOURCE_CONTINUE;
}

void take_options(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const auto value = option.substr(option.find('=') + 1);
    if (option.starts_with("--delete-prompt=")) service.delete_prompt = value;
    if (option.starts_with("--create-prompt=")) service.create_prompt = value;
    if (option.starts_with("--locked-item=")) {
      service.items[std::string(locked_collection) + "/1"] = Item{locked_collection, {{"target", value}}, "locked"};
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  take_options(argc, argv);
  return serve_secret_service("stand_in_secret_service", serve, cancel_held);
}
