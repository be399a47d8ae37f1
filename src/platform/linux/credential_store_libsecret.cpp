#include "platform/linux/credential_store_libsecret.hpp"

// The object-path calls (secret-paths.h) say what the service itself answered where the
// password calls fold it away: which matches are locked, and the "/" that a cancelled
// prompt for a new keyring leaves in place of its path.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <algorithm>
#include <functional>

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
using AnswerPtr = std::unique_ptr<GAsyncResult, Release<g_object_unref>>;
using CancellablePtr = std::unique_ptr<GCancellable, Release<g_object_unref>>;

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

// What a call that may wait on a prompt is waiting for: its answer, or the process that
// serves the keyring leaving the bus (or handing its name to another).
struct Waiting {
  std::string owner;
  AnswerPtr answer;
  bool gone = false;
};

void on_answer(GObject*, GAsyncResult* answer, gpointer data) {
  const std::unique_ptr<std::shared_ptr<Waiting>> waiting(static_cast<std::shared_ptr<Waiting>*>(data));
  (*waiting)->answer.reset(G_ASYNC_RESULT(g_object_ref(answer)));
}

void on_owner(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
  auto& waiting = *static_cast<Waiting*>(data);
  if (waiting.owner != owner) waiting.gone = true;
}

void on_no_owner(GDBusConnection*, const gchar*, gpointer data) { static_cast<Waiting*>(data)->gone = true; }

using Begin = std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>;

// Runs a libsecret call that may wait on a prompt until it answers, on a main context of
// its own. A prompt may rightly stay open as long as the user takes; but when the service
// that owns it leaves the bus, libsecret never completes the call, so the wait ends there
// and the call is cancelled and left behind, with the context nobody runs again.
Result<AnswerPtr> await_answer(SecretService* service, const Begin& begin) {
  GDBusProxy* proxy = G_DBUS_PROXY(service);
  const TextPtr owner(g_dbus_proxy_get_name_owner(proxy));
  if (!owner) return fault_text(KeyringFault::service_gone);
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  auto waiting = std::make_shared<Waiting>(Waiting{owner.get(), nullptr, false});
  const guint watch =
      g_bus_watch_name_on_connection(g_dbus_proxy_get_connection(proxy), g_dbus_proxy_get_name(proxy),
                                     G_BUS_NAME_WATCHER_FLAGS_NONE, on_owner, on_no_owner, waiting.get(), nullptr);
  const CancellablePtr cancellable(g_cancellable_new());
  begin(cancellable.get(), on_answer, new std::shared_ptr<Waiting>(waiting));
  while (!waiting->answer && !waiting->gone) g_main_context_iteration(context, TRUE);
  g_bus_unwatch_name(watch);
  if (!waiting->answer) g_cancellable_cancel(cancellable.get());
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  if (!waiting->answer) return fault_text(KeyringFault::service_gone);
  return std::move(waiting->answer);
}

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
  const auto answer = await_answer(service, [&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
    secret_service_clear(service, schema(), attributes, cancel, done, data);
  });
  if (!answer) return answer.take_error();
  GError* raw = nullptr;
  // FALSE without an error means nothing matched: nothing to delete.
  secret_service_clear_finish(service, answer->get(), &raw);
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
  const auto answer = await_answer(service, [&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
    secret_service_create_collection_dbus_path(service, properties.get(), SECRET_COLLECTION_DEFAULT,
                                               SECRET_COLLECTION_CREATE_NONE, cancel, done, data);
  });
  if (!answer) return answer.take_error();
  const TextPtr created(secret_service_create_collection_dbus_path_finish(service, answer->get(), &raw));
  failure.reset(raw);
  if (failure) return failure_text(failure.get(), store_fault);
  // gnome-keyring also dismisses the prompt itself when it has no prompter to show it with.
  if (!created || g_str_equal(created.get(), "/")) return fault_text(KeyringFault::prompt_dismissed);
  return done();
}

// Whether the keyring holds `token` for the account now, seen without unlocking anything. A
// keyring may ask the user to confirm a new item, and libsecret answers that prompt
// dismissed as if the item were stored. A secret that could not be read says why.
Status holds(SecretService* service, GHashTable* attributes, const std::string& token) {
  const auto found = matches(service, attributes);
  if (!found) return found.take_error();
  Error not_held = fault_text(KeyringFault::write_declined);
  for (gchar** item = found->unlocked.get(); item && *item; ++item) {
    GError* raw = nullptr;
    const ValuePtr value(secret_service_get_secret_for_dbus_path_sync(service, *item, nullptr, &raw));
    const ErrorPtr failure(raw);
    if (failure) not_held = failure_text(failure.get());
    gsize length = 0;
    const gchar* bytes = value ? secret_value_get(value.get(), &length) : nullptr;
    if (bytes && std::string_view(bytes, length) == token) return done();
  }
  return not_held;
}

// Stores into the default collection, made first where there is none.
Status store_token(SecretService* service, const std::string& account_id, const std::string& token) {
  if (auto ready = ensure_default_collection(service); !ready) return ready;
  const auto attributes = attributes_of(account_id);
  const auto label = "quorvel token for account " + account_id;
  const ValuePtr value(secret_value_new(token.data(), static_cast<gssize>(token.size()), "text/plain"));
  const auto answer = await_answer(service, [&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
    secret_service_store(service, schema(), attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
                         cancel, done, data);
  });
  if (!answer) return answer.take_error();
  GError* raw = nullptr;
  secret_service_store_finish(service, answer->get(), &raw);
  const ErrorPtr failure(raw);
  // Storing into a locked keyring asks to unlock it and tries again: still locked means
  // the user cancelled.
  if (g_error_matches(failure.get(), SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) {
    return fault_text(KeyringFault::prompt_dismissed);
  }
  if (failure) return failure_text(failure.get(), store_fault);
  return holds(service, attributes.get(), token);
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
    case KeyringFault::deletion_declined:
      return std::string(unreachable) +
             "the keyring kept the token because its prompt was cancelled. Try again to be asked once more.";
    case KeyringFault::write_declined:
      return std::string(unreachable) +
             "the keyring did not store the token because its prompt was cancelled. Try again to be asked once more.";
    case KeyringFault::service_gone:
      return std::string(unreachable) + "the keyring service stopped before it answered. Try again.";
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
  const auto answer = await_answer(service->get(), [&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
    secret_service_lookup(service->get(), schema(), attributes.get(), cancel, done, data);
  });
  if (!answer) return answer.take_error();
  GError* raw = nullptr;
  const ValuePtr value(secret_service_lookup_finish(service->get(), answer->get(), &raw));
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

// libsecret answers a deletion whose confirmation prompt the user dismissed as done, so what
// is left is looked at again: an item still unlocked was kept by that prompt.
Status LibsecretCredentialStore::remove_matches(SecretService* service, GHashTable* attributes, bool may_unlock) {
  if (auto cleared = clear(service, attributes); !cleared) return cleared;
  const auto found = matches(service, attributes);
  if (!found) return found.take_error();
  if (!is_empty(found->unlocked)) return fault_text(KeyringFault::deletion_declined);
  if (is_empty(found->locked)) return done();
  if (!may_unlock) return fault_text(KeyringFault::locked);
  // Deleting a locked item needs its keyring unlocked, which asks the user for the password.
  const auto answer = await_answer(service, [&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
    secret_service_unlock_dbus_paths(service, const_cast<const gchar**>(found->locked.get()), cancel, done, data);
  });
  if (!answer) return answer.take_error();
  gchar** unlocked = nullptr;
  GError* raw = nullptr;
  secret_service_unlock_dbus_paths_finish(service, answer->get(), &unlocked, &raw);
  const PathsPtr now_unlocked(unlocked);
  const ErrorPtr failure(raw);
  if (failure) return failure_text(failure.get());
  if (is_empty(now_unlocked)) {
    note_refused(collections_of(found->locked));
    return fault_text(KeyringFault::prompt_dismissed);
  }
  return remove_matches(service, attributes, false);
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
