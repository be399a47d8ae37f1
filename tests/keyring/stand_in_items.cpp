// The stand-in's sessions and items: searching, handing secrets over, storing and deleting.
#include <utility>

#include "stand_in_service.hpp"

namespace {

// KWallet's answer to a call naming a session it no longer knows; KeePassXC's is the Secret
// Service API's NoSession, without a text.
constexpr const char* no_session_error = "org.freedesktop.DBus.Error.UnknownObject";

// Calls naming the first session fail as a keyring that has forgotten it answers them.
bool refused_session(GDBusMessage* call, const std::string& session) {
  // Acts only when refuse_session is "first" and the call names first_session. It returns true
  // after sending the error, so the caller must return without replying.
  if (service.options.refuse_session != "first" || session != first_session) return false;
  refuse(call, no_session_error, "Can't find session " + session);
  return true;
}

// Secrets travel in the clear: the stand-in offers no encrypted session. A plain secret
// with parameters does not decode, and libsecret answers it as no secret at all.
GVariant* secret_of(const Item& item, const std::string& session) {
  // Sixteen zero bytes go out as parameters only when bad_secret applies: "every" on every read,
  // "first" only for secrets handed over in first_session.
  static constexpr char parameters[16] = {};
  const bool bad =
      service.options.bad_secret == "every" || (service.options.bad_secret == "first" && session == first_session);
  return g_variant_new("(o@ay@ays)", session.c_str(),
                       g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, parameters, bad ? sizeof parameters : 0, 1),
                       g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, item.secret.data(), item.secret.size(), 1),
                       "text/plain");
}

// The session a secret (oayays) names, and its value.
std::string session_of(GVariant* secret) {
  const gchar* session = nullptr;
  // "&o" borrows from `secret`; the path is copied into the returned string before the caller
  // releases it.
  g_variant_get_child(secret, 0, "&o", &session);
  return session;
}

std::string value_of(GVariant* secret) {
  // Child 2 of (oayays) is the value; the parameters in child 1 are ignored.
  GVariant* value = g_variant_get_child_value(secret, 2);
  gsize length = 0;
  const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(value, &length, 1));
  std::string text(bytes, length);
  g_variant_unref(value);
  return text;
}

std::map<std::string, std::string> attributes_of(GVariant* properties) {
  std::map<std::string, std::string> attributes;
  // When the Attributes property is missing or not a{ss}, the map comes back empty.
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

std::string label_of(GVariant* properties) {
  // The label stays "" when the property is missing or is not a string.
  const gchar* label = "";
  g_variant_lookup(properties, "org.freedesktop.Secret.Item.Label", "&s", &label);
  return label;
}

// The collection whose items GetSecrets leaves out of its answer to `items`: the default one,
// where they lie in several collections; empty for none.
std::string leaves_out(const std::vector<std::string>& items) {
  // An empty leave_out turns this off. "first" acts only until service.left_out is set; any other
  // non-empty value acts on every call.
  const std::string& when = service.options.leave_out;
  if (when.empty() || (when == "first" && service.left_out)) return "";
  std::set<std::string> collections;
  for (const auto& item : items) {
    if (service.items.contains(item)) collections.insert(service.items[item].collection);
  }
  if (collections.size() < 2) return "";
  service.left_out = true;
  return service.default_collection;
}

// KWallet closes a wallet on its idle timer, for the screen saver or from its tray: here,
// right after a write into it.
void written(const std::string& collection) {
  // Every write locks the collection, so the next read or write into it meets a locked collection.
  if (service.options.lock_after_write) service.collections[collection].locked = true;
}

// Replaces, when asked to, an item of the same collection with exactly the same attributes.
std::string store(Item item, bool replace) {
  // The stamp is taken for a replace too. Attributes must match as whole maps, and the first
  // matching item in path order keeps its path and takes the new secret, label and time.
  item.modified = stamp();
  for (auto& [path, held] : service.items) {
    if (replace && held.collection == item.collection && held.attributes == item.attributes) {
      held.secret = item.secret;
      held.label = item.label;
      held.modified = item.modified;
      return path;
    }
  }
  const std::string path = new_path(item.collection);
  service.items[path] = std::move(item);
  return path;
}

}  // namespace

void open_session(GDBusMessage* call, GVariant* args) {
  // The counter counts every OpenSession, refused ones included, so "first" refuses only the very
  // first call and a retry succeeds.
  if (++service.session_calls == 1 && service.options.refuse_open == "first") {
    return refuse(call, "org.freedesktop.DBus.Error.InvalidArgs", "Client public key size is invalid");
  }
  const gchar* algorithm = nullptr;
  g_variant_get_child(args, 0, "&s", &algorithm);
  if (!g_str_equal(algorithm, "plain")) {
    return refuse(call, "org.freedesktop.DBus.Error.NotSupported", "only plain sessions");
  }
  const std::string session = std::string(root) + "/session/" + std::to_string(++service.sessions);
  reply(call, g_variant_new("(vo)", g_variant_new_string(""), session.c_str()));
}

// KeePassXC: a locked database lists none of its entries, and an entry another program
// stored is listed locked until the user allows this program access to it.
void answer_search(GDBusMessage* call) {
  // Child 0 of the body is the attribute dictionary that matching() searches with.
  GVariant* wanted = g_variant_get_child_value(g_dbus_message_get_body(call), 0);
  std::vector<std::string> unlocked, locked;
  for (const auto& path : matching(wanted)) {
    const Item& item = service.items[path];
    // An item is hidden only when hide_when_locked is set and its collection is shut; otherwise a
    // locked item is listed in the second array.
    const bool hidden = is_shut(item.collection) && service.options.hide_when_locked;
    if (!hidden) (is_locked(item) ? locked : unlocked).push_back(path);
  }
  g_variant_unref(wanted);
  reply(call, g_variant_new("(@ao@ao)", paths(unlocked), paths(locked)));
}

void get_secrets(GDBusMessage* call, GVariant* args) {
  GVariantIter* asked = nullptr;
  const gchar* session = nullptr;
  g_variant_get(args, "(ao&o)", &asked, &session);
  // The iterator is freed on the refusal path as well.
  if (refused_session(call, session)) return g_variant_iter_free(asked);
  std::vector<std::string> items;
  const gchar* path = nullptr;
  while (g_variant_iter_next(asked, "&o", &path)) items.emplace_back(path);
  g_variant_iter_free(asked);
  const std::string left_out = leaves_out(items);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{o(oayays)}"));
  // With close_on_read, the first GetSecrets locks the collection of each item it hands over, and
  // every secret in that reply is empty. closed_on_read keeps later calls normal.
  const bool closing = service.options.close_on_read && !service.closed_on_read;
  for (const auto& path : items) {
    const auto found = service.items.find(path);
    // Unknown, locked and left-out items are skipped without an error; the reply simply lacks
    // them.
    if (found == service.items.end() || is_locked(found->second) || found->second.collection == left_out) continue;
    if (closing) {
      service.closed_on_read = true;
      service.collections[found->second.collection].locked = true;
    }
    // The fields follow the order used in create_item (collection, attributes, secret, label), so
    // the handed secret is empty.
    const Item& handed = closing ? Item{found->second.collection, {}, "", ""} : found->second;
    g_variant_builder_add(&builder, "{o@(oayays)}", path.c_str(), secret_of(handed, session));
  }
  reply(call, g_variant_new("(@a{o(oayays)})", g_variant_builder_end(&builder)));
}

void get_secret(GDBusMessage* call, const std::string& path, GVariant* args) {
  const gchar* session = nullptr;
  g_variant_get(args, "(&o)", &session);
  if (refused_session(call, session)) return;
  const Item& item = service.items[path];
  // A locked item is refused with is_locked_error rather than answered with an empty secret.
  if (is_locked(item)) return refuse(call, is_locked_error, path + " is locked");
  reply(call, g_variant_new("(@(oayays))", secret_of(item, session)));
}

void create_item(GDBusMessage* call, const std::string& path, GVariant* args) {
  const std::string collection = resolved(path);
  const auto into = service.collections.find(collection);
  if (into == service.collections.end()) return refuse(call, no_such_object_error, "no collection at " + path);
  // The arguments are read and released before the session check, so the refusal path holds no
  // references.
  GVariant* properties = g_variant_get_child_value(args, 0);
  GVariant* secret = g_variant_get_child_value(args, 1);
  gboolean replace = FALSE;
  g_variant_get_child(args, 2, "b", &replace);
  const std::string session = session_of(secret);
  Item item{collection, attributes_of(properties), value_of(secret), label_of(properties)};
  g_variant_unref(secret);
  g_variant_unref(properties);
  if (refused_session(call, session)) return;
  // A locked collection is refused before any prompt is made.
  if (into->second.locked) return refuse(call, is_locked_error, collection + " is locked");
  const std::string& answer = service.options.create_prompt;
  // Without create_prompt the item is stored at once, and the reply names "/" as its prompt.
  if (answer.empty()) {
    const std::string stored = store(std::move(item), replace);
    reply(call, g_variant_new("(oo)", stored.c_str(), "/"));
    return written(collection);
  }
  const bool other = service.options.other_result;
  // The item moves into the prompt's closure and is stored only when the answer is "confirm"; any
  // other answer dismisses it and stores nothing. other_result puts paths({}) in place of the
  // item's path.
  const std::string prompt = new_prompt("create", [answer, other, replace, item = std::move(item)] {
    const bool confirmed = answer == "confirm";
    const std::string stored = confirmed ? store(item, replace) : "/";
    if (confirmed) written(item.collection);
    return Completion{!confirmed, other ? paths({}) : g_variant_new_object_path(stored.c_str())};
  });
  // The item slot is "/"; the item exists only once the prompt completes.
  reply(call, g_variant_new("(oo)", "/", prompt.c_str()));
}

void set_secret(GDBusMessage* call, const std::string& path, GVariant* args) {
  GVariant* secret = g_variant_get_child_value(args, 0);
  const std::string session = session_of(secret);
  const std::string value = value_of(secret);
  g_variant_unref(secret);
  if (refused_session(call, session)) return;
  Item& item = service.items[path];
  if (is_locked(item)) return refuse(call, is_locked_error, path + " is locked");
  // The stamp comes before the close_before_set branch, so a set whose value is dropped still
  // changes the item's time.
  item.modified = stamp();
  // std::exchange sets the flag and returns its old value, so only the first SetSecret with this
  // option locks the collection and reports success without storing the value.
  if (service.options.close_before_set && !std::exchange(service.closed_before_set, true)) {
    service.collections[item.collection].locked = true;
    return reply(call, g_variant_new("()"));
  }
  item.secret = value;
  reply(call, g_variant_new("()"));
  // The reply goes out before written() may lock the collection.
  written(item.collection);
}

void delete_item(GDBusMessage* call, const std::string& path) {
  if (is_locked(service.items[path])) return refuse(call, is_locked_error, path + " is locked");
  const std::string& answer = service.options.delete_prompt;
  if (answer.empty()) {
    // With delete_keeps the call reports success but the item stays.
    if (!service.options.delete_keeps) service.items.erase(path);
    return reply(call, g_variant_new("(o)", "/"));
  }
  const bool other = service.options.other_result;
  // On this prompted path a confirmed answer erases the item; delete_keeps is not consulted here.
  const std::string prompt = new_prompt("delete", [answer, other, path] {
    const bool confirmed = answer == "confirm";
    if (confirmed) service.items.erase(path);
    // other_result puts paths({}) in place of the empty string result.
    return Completion{!confirmed, other ? paths({}) : g_variant_new_string("")};
  });
  reply(call, g_variant_new("(o)", prompt.c_str()));
}
