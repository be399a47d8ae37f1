// A Secret Service that answers what the Secret Service API allows and gnome-keyring never
// does, as other keyrings do: prompts for deletions, new items, a first keyring or access to
// an item, hidden items, sessions that fail. It serves one open collection (the default one)
// and, with --locked-item or --shut, one locked collection; it answers only what the store's
// calls need, and runs on the private session bus of the test that starts it.
//
//   --delete-prompt=confirm|decline   Item.Delete answers a prompt, completed as the user chose
//   --create-prompt=confirm|dismiss   CreateItem answers a prompt, completed as the user chose;
//                                     a dismissed one leaves nothing stored
//   --locked-item=TARGET              an item, secret "locked", in the locked collection, which
//                                     exists only with it
//   --shut                            the locked collection, without any item
//   --default-locked                  the default collection is locked too
//   --unlock=ANSWER[,ANSWER...]       how the user answers each dialog that unlocks a locked
//                                     collection, in order, the last for the rest: hold leaves
//                                     it open until SIGUSR1, then cancels; cancel; password.
//                                     An Unlock naming more than one locked collection shows a
//                                     dialog whose prompt never completes (KeePassXC 2.7.4)
//   --hide-when-locked                locked collections list none of their items
//   --search-prompt                   with --hide-when-locked, a search while no collection is
//                                     unlocked first asks to unlock the default one
//   --other-result                    every prompt completes with a result of another type
//                                     than the API gives
//   --no-default                      no open collection and no default one until the first-use
//                                     wizard that creating it brings makes one
//   --wizard=cancel|confirm           how the user answers that wizard
//   --bad-secret=first|every          secrets handed over in a form that does not decode, in
//                                     the first session opened or in every one
//   --refuse-session=first            every call naming the first session answers as KWallet
//                                     does: UnknownObject, "Can't find session …"
//   --refuse-open=first               the first OpenSession answers InvalidArgs, as KWallet
//                                     does for a public key that lost its leading zero byte
//   --access-item=TARGET              an item, secret "granted", of another program in the open
//                                     collection: locked until the user allows access
//   --access=deny|allow               how the user answers the access dialog
//   --other-item=TARGET=SECRET        another program's item in the open collection, with the
//                                     target attribute alone
//   --close-on-read                   the first GetSecrets locks the collection of the items it
//                                     names and hands their secrets over empty, properly
//                                     encoded, as KWallet does for a wallet closed meanwhile
//   --delete-keeps                    Item.Delete answers without a prompt and keeps the item
//   --modified=none|same              items have no Modified property, or all the same time;
//                                     by default each item made or set is a second newer
//   --late-search                     the first SearchItems is answered only on SIGUSR1
//   --lock-after-write                CreateItem and SetSecret lock the collection written into
//                                     once they have answered, as KWallet closing its wallet
//   --close-before-set                the first SetSecret finds its collection closed first and
//                                     answers with no error, writing nothing but moving the
//                                     item's Modified, as KWallet 5.103 does
//   --leave-out=first|every           GetSecrets naming items of several collections leaves the
//                                     default collection's items out, in its first such answer
//                                     or in every one
//   --hold=MEMBER                     calls of MEMBER are never answered (may be given again)
//   --refuse=MEMBER=ERROR             calls of MEMBER are answered with the D-Bus error ERROR,
//                                     text "the stand-in refused"
//
// Writes "ready" once it owns the service's name, "prompt" each time a dialog shows and
// "held MEMBER" each time it holds a call. The test's own questions go to /test,
// org.quorvel.StandIn: Prompts() → as, the kinds of dialog shown ("unlock", "search",
// "access", "create", "delete", "wizard"); Secrets(s target) → as; Sessions() → u;
// Calls() → as, each call served: "MEMBER PATH", an Unlock followed by the objects it names;
// Open(o collection), the user unlocking a collection in the keyring's own window; Forget(),
// every item awaiting the user's allowance again, as KeePassXC's items do for a new process.
#include <algorithm>
#include <cstdio>
#include <tuple>

#include "serve_secret_service.hpp"
#include "stand_in_service.hpp"

Service service;

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void reply(GDBusMessage* call, GVariant* body) {
  GDBusMessage* answer = g_dbus_message_new_method_reply(call);
  g_dbus_message_set_body(answer, body);
  g_dbus_connection_send_message(service.bus, answer, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
  g_object_unref(answer);
}

void refuse(GDBusMessage* call, const char* name, const std::string& text) {
  GDBusMessage* answer = g_dbus_message_new_method_error_literal(call, name, text.c_str());
  g_dbus_connection_send_message(service.bus, answer, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
  g_object_unref(answer);
}

GVariant* paths(const std::vector<std::string>& list) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("ao"));
  for (const auto& path : list) g_variant_builder_add(&builder, "o", path.c_str());
  return g_variant_builder_end(&builder);
}

std::string new_path(const std::string& parent) { return parent + "/" + std::to_string(++service.made); }

std::string resolved(const std::string& path) { return path == default_alias ? service.default_collection : path; }

bool is_shut(const std::string& collection) {
  const auto found = service.collections.find(collection);
  return found != service.collections.end() && found->second.locked;
}

bool is_locked(const Item& item) { return is_shut(item.collection) || item.awaits_access; }

std::uint64_t stamp() { return service.clock++; }

std::vector<std::string> matching(GVariant* wanted) {
  std::vector<std::string> found;
  for (const auto& [path, item] : service.items) {
    GVariantIter iter;
    g_variant_iter_init(&iter, wanted);
    const gchar* key = nullptr;
    const gchar* value = nullptr;
    bool matches = true;
    while (matches && g_variant_iter_next(&iter, "{&s&s}", &key, &value)) {
      const auto held = item.attributes.find(key);
      matches = held != item.attributes.end() && held->second == value;
    }
    if (matches) found.push_back(path);
  }
  std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
    return std::tie(service.items[a].label, a) < std::tie(service.items[b].label, b);
  });
  return found;
}

void show_dialog(const std::string& kind) {
  service.shown.push_back(kind);
  say("prompt");
}

std::string next_unlock_answer() {
  const auto& answers = service.options.unlock;
  return answers[std::min(service.unlocks_asked++, answers.size() - 1)];
}

namespace {

GVariant* strings(const std::vector<std::string>& list) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (const auto& text : list) g_variant_builder_add(&builder, "s", text.c_str());
  return g_variant_builder_end(&builder);
}

// The properties of the service, a collection or an item, the store reads (a{sv}).
GVariant* properties_of(const std::string& path) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  if (path == root) {
    std::vector<std::string> collections;
    for (const auto& [collection, held] : service.collections) collections.push_back(collection);
    g_variant_builder_add(&builder, "{sv}", "Collections", paths(collections));
  } else if (const auto collection = service.collections.find(path); collection != service.collections.end()) {
    const bool hidden = collection->second.locked && service.options.hide_when_locked;
    std::vector<std::string> items;
    for (const auto& [item_path, item] : service.items) {
      if (item.collection == path && !hidden) items.push_back(item_path);
    }
    g_variant_builder_add(&builder, "{sv}", "Locked", g_variant_new_boolean(collection->second.locked));
    g_variant_builder_add(&builder, "{sv}", "Items", paths(items));
    g_variant_builder_add(&builder, "{sv}", "Label", g_variant_new_string(collection->second.label.c_str()));
  } else if (const auto item = service.items.find(path); item != service.items.end()) {
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    for (const auto& [key, value] : item->second.attributes) {
      g_variant_builder_add(&attributes, "{ss}", key.c_str(), value.c_str());
    }
    g_variant_builder_add(&builder, "{sv}", "Locked", g_variant_new_boolean(is_locked(item->second)));
    g_variant_builder_add(&builder, "{sv}", "Label", g_variant_new_string(item->second.label.c_str()));
    g_variant_builder_add(&builder, "{sv}", "Attributes", g_variant_builder_end(&attributes));
    const std::string& modified = service.options.modified;
    if (modified != "none") {
      const std::uint64_t when = modified == "same" ? first_stamp : item->second.modified;
      g_variant_builder_add(&builder, "{sv}", "Modified", g_variant_new_uint64(when));
    }
  }
  return g_variant_builder_end(&builder);
}

void property(GDBusMessage* call, const std::string& path, const std::string& member, GVariant* args) {
  GVariant* all = g_variant_ref_sink(properties_of(resolved(path)));
  if (member == "GetAll") {
    reply(call, g_variant_new("(@a{sv})", all));
  } else {
    const gchar* name = nullptr;
    g_variant_get_child(args, 1, "&s", &name);
    GVariant* value = g_variant_lookup_value(all, name, nullptr);
    if (value == nullptr) {
      refuse(call, "org.freedesktop.DBus.Error.InvalidArgs", std::string("no property ") + name + " on " + path);
    } else {
      reply(call, g_variant_new("(v)", value));
      g_variant_unref(value);
    }
  }
  g_variant_unref(all);
}

// The test's questions: what the user was shown and what the keyring holds.
void answer_test(GDBusMessage* call, const std::string& member, GVariant* args) {
  if (member == "Prompts") return reply(call, g_variant_new("(@as)", strings(service.shown)));
  if (member == "Sessions") return reply(call, g_variant_new("(u)", service.sessions));
  if (member == "Calls") return reply(call, g_variant_new("(@as)", strings(service.calls)));
  if (member == "Forget") {
    for (auto& [path, item] : service.items) item.awaits_access = true;
    return reply(call, nullptr);
  }
  if (member == "Open") {
    const gchar* collection = nullptr;
    g_variant_get_child(args, 0, "&o", &collection);
    service.collections[collection].locked = false;
    return reply(call, nullptr);
  }
  if (member != "Secrets") return refuse(call, "org.freedesktop.DBus.Error.UnknownMethod", member + " on /test");
  const gchar* target = nullptr;
  g_variant_get_child(args, 0, "&s", &target);
  GVariantBuilder wanted;
  g_variant_builder_init(&wanted, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&wanted, "{ss}", "target", target);
  GVariant* attributes = g_variant_ref_sink(g_variant_builder_end(&wanted));
  std::vector<std::string> secrets;
  for (const auto& path : matching(attributes)) secrets.push_back(service.items[path].secret);
  g_variant_unref(attributes);
  reply(call, g_variant_new("(@as)", strings(secrets)));
}

std::string described(const std::string& path, const std::string& member, GVariant* args) {
  std::string call = member + " " + path;
  if (member != "Unlock") return call;
  GVariant* objects = g_variant_get_child_value(args, 0);
  GVariantIter iter;
  g_variant_iter_init(&iter, objects);
  const gchar* object = nullptr;
  while (g_variant_iter_next(&iter, "&o", &object)) call += std::string(" ") + object;
  g_variant_unref(objects);
  return call;
}

void dispatch(GDBusMessage* call, const std::string& path, const std::string& member, GVariant* args) {
  const bool item = service.items.contains(path);
  if (path != "/test") service.calls.push_back(described(path, member, args));
  const auto refused = service.options.refused_members.find(member);
  if (path == "/test") {
    answer_test(call, member, args);
  } else if (refused != service.options.refused_members.end()) {
    refuse(call, refused->second.c_str(), "the stand-in refused");
  } else if (member == "OpenSession") {
    open_session(call, args);
  } else if (member == "ReadAlias") {
    const gchar* alias = nullptr;
    g_variant_get_child(args, 0, "&s", &alias);
    const bool known = g_str_equal(alias, "default") && !service.default_collection.empty();
    reply(call, g_variant_new("(o)", known ? service.default_collection.c_str() : "/"));
  } else if (member == "SearchItems") {
    search_items(call);
  } else if (member == "GetSecrets") {
    get_secrets(call, args);
  } else if (member == "GetSecret" && item) {
    get_secret(call, path, args);
  } else if (member == "SetSecret" && item) {
    set_secret(call, path, args);
  } else if (member == "Unlock") {
    unlock(call, args);
  } else if (member == "CreateItem") {
    create_item(call, path, args);
  } else if (member == "CreateCollection") {
    create_collection(call, args);
  } else if (member == "Delete" && item) {
    delete_item(call, path);
  } else if (member == "Prompt") {
    show_prompt(call, path);
  } else if (member == "Get" || member == "GetAll") {
    property(call, path, member, args);
  } else {
    refuse(call, "org.freedesktop.DBus.Error.UnknownMethod", member + " on " + path);
  }
}

// Runs on GDBus's own thread for every message; a call answered here reaches no handler.
GDBusMessage* serve(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
  const std::string path = g_dbus_message_get_path(message);
  const std::string member = g_dbus_message_get_member(message);
  const std::lock_guard lock(service.guard);
  service.bus = connection;
  if (service.options.held_members.contains(member)) {
    say("held " + member);
  } else {
    dispatch(message, path, member, g_dbus_message_get_body(message));
  }
  g_object_unref(message);
  return nullptr;
}

void add_item(const std::string& collection, const std::string& target, Item item) {
  item.collection = collection;
  item.attributes = {{"target", target}};
  item.modified = stamp();
  service.items[new_path(collection)] = std::move(item);
}

std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> parts;
  for (std::size_t start = 0; start <= list.size();) {
    const auto end = std::min(list.find(',', start), list.size());
    parts.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

void take_options(int argc, char** argv) {
  Options& options = service.options;
  service.collections[open_collection] = Collection{"Passwords", false};
  service.default_collection = open_collection;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const auto value = option.substr(option.find('=') + 1);
    if (option.starts_with("--delete-prompt=")) options.delete_prompt = value;
    if (option.starts_with("--create-prompt=")) options.create_prompt = value;
    if (option.starts_with("--unlock=")) options.unlock = split(value);
    if (option.starts_with("--wizard=")) options.wizard = value;
    if (option.starts_with("--access=")) options.access = value;
    if (option.starts_with("--modified=")) options.modified = value;
    if (option.starts_with("--bad-secret=")) options.bad_secret = value;
    if (option.starts_with("--leave-out=")) options.leave_out = value;
    if (option.starts_with("--refuse-session=")) options.refuse_session = value;
    if (option.starts_with("--refuse-open=")) options.refuse_open = value;
    if (option.starts_with("--hold=")) options.held_members.insert(value);
    if (option.starts_with("--refuse=")) {
      const auto cut = value.find('=');
      options.refused_members[value.substr(0, cut)] = value.substr(cut + 1);
    }
    if (option == "--close-on-read") options.close_on_read = true;
    if (option == "--delete-keeps") options.delete_keeps = true;
    if (option == "--late-search") options.late_search = true;
    if (option == "--lock-after-write") options.lock_after_write = true;
    if (option == "--close-before-set") options.close_before_set = true;
    if (option == "--shut") service.collections[locked_collection] = Collection{"Shut", true};
    if (option == "--default-locked") service.collections[open_collection].locked = true;
    if (option == "--hide-when-locked") options.hide_when_locked = true;
    if (option == "--search-prompt") options.search_prompt = true;
    if (option == "--other-result") options.other_result = true;
    if (option == "--no-default") {
      service.collections.erase(open_collection);
      service.default_collection.clear();
    }
    if (option.starts_with("--locked-item=")) {
      service.collections[locked_collection] = Collection{"Shut", true};
      add_item(locked_collection, value, Item{{}, {}, "locked", "Shut token"});
    }
    if (option.starts_with("--access-item=")) {
      add_item(open_collection, value, Item{{}, {}, "granted", "Another program's token", true});
    }
    if (option.starts_with("--other-item=")) {
      const auto cut = value.find('=');
      add_item(open_collection, value.substr(0, cut), Item{{}, {}, value.substr(cut + 1), "A other program"});
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  take_options(argc, argv);
  return serve_secret_service("stand_in_secret_service", serve, release_held);
}
