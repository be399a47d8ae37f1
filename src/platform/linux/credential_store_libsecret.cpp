#include "platform/linux/credential_store_libsecret.hpp"

// The object-path calls (secret-paths.h) say what the service itself answered where the
// password calls fold it away: which matches are locked, and the "/" that a cancelled
// prompt for a new keyring leaves in place of its path.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <algorithm>

#include "common/text.hpp"

namespace {

// Items are matched on the target attribute alone, so an item another program stored under
// the same target name is that account's token too.
const SecretSchema* schema() {
  static const SecretSchema value = {
      "fr.tramwik.quorvel",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &value;
}

// Owns what a GLib or libsecret call handed over, freed with `release`.
template <auto release>
struct Release {
  template <class T>
  void operator()(T* owned) const {
    release(owned);
  }
};
using ErrorPtr = std::unique_ptr<GError, Release<g_error_free>>;
using ValuePtr = std::unique_ptr<SecretValue, Release<secret_value_unref>>;
using TablePtr = std::unique_ptr<GHashTable, Release<g_hash_table_unref>>;
using TextPtr = std::unique_ptr<gchar, Release<g_free>>;
using PathsPtr = std::unique_ptr<gchar*, Release<g_strfreev>>;

TablePtr attributes_of(const std::string& account_id) {
  const auto target = account_id + ".quorvel";
  return TablePtr(secret_attributes_build(schema(), "target", target.c_str(), nullptr));
}

// Not logged here: a missing keyring fails every read of every cycle, and the poller says
// it once.
Error failure_text(const GError* failure, KeyringFault (*classify)(const GError&) = keyring_fault) {
  return error(keyring_fault_text(classify(*failure), failure->message));
}

Error fault_text(KeyringFault fault) { return error(keyring_fault_text(fault, "")); }

bool is_empty(const PathsPtr& paths) { return !paths || paths.get()[0] == nullptr; }

// The collections that hold `items`: an item's object path is its collection's and one more
// part.
std::vector<std::string> collections_of(const PathsPtr& items) {
  std::vector<std::string> collections;
  for (gchar** item = items.get(); item && *item; ++item) {
    const std::string_view path = *item;
    const auto cut = path.rfind('/');
    if (cut == std::string_view::npos || cut == 0) continue;
    std::string collection(path.substr(0, cut));
    if (std::find(collections.begin(), collections.end(), collection) == collections.end()) {
      collections.push_back(std::move(collection));
    }
  }
  return collections;
}

// A collection counts as locked unless the service says it is not.
bool is_locked(SecretService* service, const std::string& collection) {
  GDBusProxy* proxy = G_DBUS_PROXY(service);
  GVariant* reply = g_dbus_connection_call_sync(g_dbus_proxy_get_connection(proxy), g_dbus_proxy_get_name(proxy),
                                                collection.c_str(), "org.freedesktop.DBus.Properties", "Get",
                                                g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"),
                                                G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (reply == nullptr) return true;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const bool locked = !g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) || g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return locked;
}

// The process that owns the service's bus name now; empty when none does or the bus
// does not say.
std::string owner_now(SecretService* service) {
  GDBusProxy* proxy = G_DBUS_PROXY(service);
  GVariant* reply = g_dbus_connection_call_sync(g_dbus_proxy_get_connection(proxy), "org.freedesktop.DBus",
                                                "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                                                g_variant_new("(s)", g_dbus_proxy_get_name(proxy)),
                                                G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (reply == nullptr) return "";
  const gchar* owner = nullptr;
  g_variant_get(reply, "(&s)", &owner);
  std::string result = owner;
  g_variant_unref(reply);
  return result;
}

// The matching items, unlocked and locked, found without unlocking anything.
struct Matches {
  PathsPtr unlocked;
  PathsPtr locked;
};

Result<Matches> matches(SecretService* service, GHashTable* attributes) {
  gchar** unlocked = nullptr;
  gchar** locked = nullptr;
  GError* raw = nullptr;
  secret_service_search_for_dbus_paths_sync(service, schema(), attributes, nullptr, &unlocked, &locked, &raw);
  Matches found{PathsPtr(unlocked), PathsPtr(locked)};
  const ErrorPtr failure(raw);
  if (failure) return failure_text(failure.get());
  return found;
}

Result<std::optional<std::string>> token_of(const ValuePtr& value) {
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  std::string token(bytes, length);
  if (!is_valid_utf8(token)) return error("Data is not UTF-8 encoded");
  return std::optional(std::move(token));
}

bool nothing_matches(SecretService* service, GHashTable* attributes) {
  const auto left = matches(service, attributes);
  return left && is_empty(left->unlocked) && is_empty(left->locked);
}

// Deletes the matching items that are unlocked; a locked one stays, without an error.
Status clear(SecretService* service, GHashTable* attributes) {
  GError* raw = nullptr;
  // FALSE without an error means nothing matched: nothing to delete.
  secret_service_clear_sync(service, schema(), attributes, nullptr, &raw);
  const ErrorPtr failure(raw);
  if (failure) return failure_text(failure.get());
  return done();
}

// Creates the default collection where there is none: the service asks the user for the
// new keyring's password. secret_service_store would do it too, but would then answer a
// cancelled prompt with the error of a missing keyring.
Status ensure_default_collection(SecretService* service) {
  GError* raw = nullptr;
  const TextPtr path(secret_service_read_alias_dbus_path_sync(service, SECRET_COLLECTION_DEFAULT, nullptr, &raw));
  ErrorPtr failure(raw);
  if (failure) return failure_text(failure.get(), store_fault);
  if (path) return done();
  const TablePtr properties(g_hash_table_new_full(g_str_hash, g_str_equal, nullptr,
                                                  [](gpointer v) { g_variant_unref(static_cast<GVariant*>(v)); }));
  g_hash_table_insert(properties.get(), const_cast<gchar*>("org.freedesktop.Secret.Collection.Label"),
                      g_variant_ref_sink(g_variant_new_string("Default keyring")));
  const TextPtr created(secret_service_create_collection_dbus_path_sync(
      service, properties.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_CREATE_NONE, nullptr, &raw));
  failure.reset(raw);
  if (failure) return failure_text(failure.get(), store_fault);
  // gnome-keyring also dismisses the prompt itself when it has no prompter to show it with.
  if (!created || g_str_equal(created.get(), "/")) return fault_text(KeyringFault::prompt_dismissed);
  return done();
}

// Stores into the default collection, made first where there is none.
Status store_token(SecretService* service, const std::string& account_id, const std::string& token) {
  if (auto ready = ensure_default_collection(service); !ready) return ready;
  const auto attributes = attributes_of(account_id);
  const auto label = "quorvel token for account " + account_id;
  const ValuePtr value(secret_value_new(token.data(), static_cast<gssize>(token.size()), "text/plain"));
  GError* raw = nullptr;
  secret_service_store_sync(service, schema(), attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
                            nullptr, &raw);
  const ErrorPtr failure(raw);
  // Storing into a locked keyring asks to unlock it and tries again: still locked means
  // the user cancelled.
  if (g_error_matches(failure.get(), SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) {
    return fault_text(KeyringFault::prompt_dismissed);
  }
  if (failure) return failure_text(failure.get(), store_fault);
  return done();
}

}  // namespace

KeyringFault keyring_fault(const GError& failure) {
  if (failure.domain == G_DBUS_ERROR) {
    switch (failure.code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED: return KeyringFault::no_service;
      // gnome-keyring: "Object does not exist at path …".
      case G_DBUS_ERROR_UNKNOWN_METHOD:
      case G_DBUS_ERROR_UNKNOWN_OBJECT: return KeyringFault::missing_object;
      default: return KeyringFault::unreachable;
    }
  }
  if (failure.domain == SECRET_ERROR && failure.code == SECRET_ERROR_NO_SUCH_OBJECT) {
    return KeyringFault::missing_object;
  }
  if (failure.domain == SECRET_ERROR && failure.code == SECRET_ERROR_IS_LOCKED) return KeyringFault::locked;
  // No session bus.
  if (failure.domain == G_IO_ERROR) return KeyringFault::unreachable;
  return KeyringFault::refused;
}

KeyringFault store_fault(const GError& failure) {
  const KeyringFault fault = keyring_fault(failure);
  return fault == KeyringFault::missing_object ? KeyringFault::no_default_keyring : fault;
}

std::string keyring_fault_text(KeyringFault fault, std::string_view message) {
  constexpr std::string_view unreachable = "Couldn't access platform secure storage: ";
  switch (fault) {
    case KeyringFault::no_service:
      return std::string(unreachable) +
             "no keyring service is running. Start the desktop's keyring (GNOME Keyring or KWallet), or "
             "KeePassXC with its Secret Service integration turned on, then try again.";
    case KeyringFault::no_default_keyring:
      return std::string(unreachable) +
             "no default keyring exists. Create one in the desktop's password manager (\"Passwords and Keys\", "
             "also called Seahorse), set it as the default, then try again.";
    case KeyringFault::locked:
      return std::string(unreachable) + "the keyring is locked. Unlock it with its password, then try again.";
    case KeyringFault::prompt_dismissed:
      return std::string(unreachable) + "the keyring's password prompt was cancelled. Try again to be asked once more.";
    case KeyringFault::unreachable: return std::string(unreachable) + std::string(message);
    case KeyringFault::missing_object:
    case KeyringFault::refused: break;
  }
  return "Platform secure storage failure: " + std::string(message);
}

// libsecret's shared service object (secret_service_get) is made inside the private main
// loop of the first blocking call and never hears of its name changing owner: once the
// daemon is replaced it keeps sending searches to the old process ("not provided by any
// .service files") and wraps secrets in the old process's session. One of our own, opened
// again when the bus name has another owner, follows the service.
Result<std::shared_ptr<SecretService>> LibsecretCredentialStore::service() {
  std::shared_ptr<SecretService> held;
  std::string held_owner;
  {
    const std::lock_guard lock(guard_);
    held = service_;
    held_owner = owner_;
  }
  if (held && owner_now(held.get()) == held_owner) return held;
  GError* raw = nullptr;
  SecretService* opened =
      secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
  const ErrorPtr failure(raw);
  if (failure) return failure_text(failure.get());
  const std::shared_ptr<SecretService> fresh(opened, g_object_unref);
  const TextPtr owner(g_dbus_proxy_get_name_owner(G_DBUS_PROXY(opened)));
  const std::lock_guard lock(guard_);
  service_ = fresh;
  owner_ = owner ? owner.get() : "";
  return fresh;
}

Result<std::optional<std::string>> LibsecretCredentialStore::read(const std::string& account_id) {
  const auto service = this->service();
  if (!service) return service.take_error();
  const auto attributes = attributes_of(account_id);
  GError* raw = nullptr;
  const ValuePtr value(secret_service_lookup_sync(service->get(), schema(), attributes.get(), nullptr, &raw));
  const ErrorPtr failure(raw);
  if (failure) return failure_text(failure.get());
  if (value) return token_of(value);
  // The lookup unlocks a locked match as it searches; when the user cancels that prompt
  // it answers as if nothing matched.
  const auto found = matches(service->get(), attributes.get());
  if (!found) return found.take_error();
  if (is_empty(found->locked)) return std::optional<std::string>();
  note_refused(collections_of(found->locked));
  return fault_text(KeyringFault::locked);
}

Result<std::optional<std::string>> LibsecretCredentialStore::look(const std::string& account_id) {
  const auto service = this->service();
  if (!service) return service.take_error();
  const auto attributes = attributes_of(account_id);
  const auto found = matches(service->get(), attributes.get());
  if (!found) return found.take_error();
  if (is_empty(found->unlocked)) {
    if (!is_empty(found->locked)) return fault_text(KeyringFault::locked);
    return std::optional<std::string>();
  }
  GError* raw = nullptr;
  const ValuePtr value(
      secret_service_get_secret_for_dbus_path_sync(service->get(), found->unlocked.get()[0], nullptr, &raw));
  const ErrorPtr failure(raw);
  if (failure) return failure_text(failure.get());
  if (!value) return std::optional<std::string>();
  return token_of(value);
}

Status LibsecretCredentialStore::write(const std::string& account_id, const std::string& token) {
  const auto service = this->service();
  if (!service) return service.take_error();
  Status written = store_token(service->get(), account_id, token);
  if (!written && written.error() == fault_text(KeyringFault::prompt_dismissed).text) {
    note_refused({"/org/freedesktop/secrets/aliases/default"});
  }
  return written;
}

Status LibsecretCredentialStore::remove(const std::string& account_id) { return remove_token(account_id, true); }

Status LibsecretCredentialStore::remove_unlocked(const std::string& account_id) {
  return remove_token(account_id, false);
}

Status LibsecretCredentialStore::remove_token(const std::string& account_id, bool may_unlock) {
  const auto service = this->service();
  if (!service) return service.take_error();
  const auto attributes = attributes_of(account_id);
  Status removed = remove_matches(service->get(), attributes.get(), may_unlock);
  // Another program may have deleted the item meanwhile, between our search and our
  // deletion or while we asked to unlock it: then it is gone, as asked.
  if (!removed && nothing_matches(service->get(), attributes.get())) return done();
  return removed;
}

Status LibsecretCredentialStore::remove_matches(SecretService* service, GHashTable* attributes, bool may_unlock) {
  if (auto cleared = clear(service, attributes); !cleared) return cleared;
  const auto found = matches(service, attributes);
  if (!found) return found.take_error();
  if (is_empty(found->locked)) return done();
  if (!may_unlock) return fault_text(KeyringFault::locked);
  // Deleting a locked item needs its keyring unlocked, which asks the user for the password.
  gchar** unlocked = nullptr;
  GError* raw = nullptr;
  secret_service_unlock_dbus_paths_sync(service, const_cast<const gchar**>(found->locked.get()), nullptr, &unlocked,
                                        &raw);
  const PathsPtr now_unlocked(unlocked);
  const ErrorPtr failure(raw);
  if (failure) return failure_text(failure.get());
  if (is_empty(now_unlocked)) {
    note_refused(collections_of(found->locked));
    return fault_text(KeyringFault::prompt_dismissed);
  }
  return clear(service, attributes);
}

std::optional<Error> LibsecretCredentialStore::locked_answer(const Error& refusal) const {
  const Error locked = fault_text(KeyringFault::locked);
  if (refusal.text != locked.text && refusal.text != fault_text(KeyringFault::prompt_dismissed).text) {
    return std::nullopt;
  }
  return locked;
}

bool LibsecretCredentialStore::unlocked_since_refusal() {
  std::vector<std::string> refused;
  {
    const std::lock_guard lock(guard_);
    refused = refused_;
  }
  const auto service = this->service();
  if (!service) return false;
  return std::none_of(refused.begin(), refused.end(),
                      [&](const std::string& collection) { return is_locked(service->get(), collection); });
}

void LibsecretCredentialStore::note_refused(std::vector<std::string> collections) {
  const std::lock_guard lock(guard_);
  refused_ = std::move(collections);
}
