/*
 * Runs the Secret Service's D-Bus calls one at a time and waits for each answer by turning a main
 * context of its own. open_secret_service opens a libsecret session, trying twice, and records
 * which process owns the service's bus name. SecretServiceCalls takes that link, makes its context
 * the thread default and watches the name. Each call() sends an asynchronous call, shares an
 * Answer with the callback and turns the context until an answer arrives or the recorded owner
 * leaves. Methods whose reply names a prompt pass it to prompt(), which subscribes to Completed,
 * shows the prompt and waits again.
 */
#include "platform/linux/secret_service_gdbus.hpp"

// The object-path calls (secret-paths.h) give the session's path and its encoding.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <climits>

#include "platform/linux/keyring_fault.hpp"

namespace {

// The service's well-known bus name and object path, and the interfaces its methods and properties
// are called on.
constexpr const char* service_name = "org.freedesktop.secrets";
constexpr const char* service_path = "/org/freedesktop/secrets";
constexpr const char* service_interface = "org.freedesktop.Secret.Service";
constexpr const char* collection_interface = "org.freedesktop.Secret.Collection";
constexpr const char* item_interface = "org.freedesktop.Secret.Item";
constexpr const char* prompt_interface = "org.freedesktop.Secret.Prompt";
constexpr const char* properties_interface = "org.freedesktop.DBus.Properties";

// A stateless deleter that calls the free function given as the template argument; unique_ptr
// never calls it on null.
template <auto release>
struct Release {
  template <class T>
  void operator()(T* owned) const {
    release(owned);
  }
};
using ErrorPtr = std::unique_ptr<GError, Release<g_error_free>>;
using ValuePtr = std::unique_ptr<SecretValue, Release<secret_value_unref>>;
using TextPtr = std::unique_ptr<gchar, Release<g_free>>;

// g_variant_take_ref turns a floating reference into a full one and leaves a full one as it is, so
// the shared_ptr owns exactly one reference either way; null stays null.
std::shared_ptr<GVariant> adopt(GVariant* value) {
  return value ? std::shared_ptr<GVariant>(g_variant_take_ref(value), g_variant_unref) : nullptr;
}

// The value inside the first member of a reply: a property's "(v)".
std::shared_ptr<GVariant> unboxed(GVariant* reply) {
  // Both calls return new references: the box is dropped at once, and the inner value is adopted.
  GVariant* boxed = g_variant_get_child_value(reply, 0);
  GVariant* inner = g_variant_get_variant(boxed);
  g_variant_unref(boxed);
  return adopt(inner);
}

// KWallet answers a call naming a session it no longer honours with "Can't find session
// /org/freedesktop/secrets/session/N"; the Secret Service API names the error NoSession.
bool names_session(const GError& failure, const char* session) {
  // Only an error that came from the remote side has a name here; for local errors this is null
  // and only the message test below applies.
  const TextPtr remote(g_dbus_error_get_remote_error(&failure));
  if (remote && g_str_equal(remote.get(), "org.freedesktop.Secret.Error.NoSession")) return true;
  // With no session path known, a message never counts as naming it.
  return session != nullptr && std::string_view(failure.message).find(session) != std::string_view::npos;
}

ObjectPaths paths_of(GVariant* list) {
  ObjectPaths paths;
  // A missing list or one of another type gives an empty list, not an error.
  if (list == nullptr || !g_variant_is_of_type(list, G_VARIANT_TYPE("ao"))) return paths;
  GVariantIter iter;
  g_variant_iter_init(&iter, list);
  // "&o" borrows each path from the variant; emplace_back copies it before the next step.
  const gchar* path = nullptr;
  while (g_variant_iter_next(&iter, "&o", &path)) paths.emplace_back(path);
  return paths;
}

// Returns a floating array, which the "@ao" of the callers' g_variant_new consumes; an empty list
// gives an empty array.
GVariant* path_list(const ObjectPaths& paths) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("ao"));
  for (const auto& path : paths) g_variant_builder_add(&builder, "o", path.c_str());
  return g_variant_builder_end(&builder);
}

// A floating a{ss}; the map's keys keep the names unique and sorted.
GVariant* attribute_table(const Attributes& attributes) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
  for (const auto& [name, value] : attributes) g_variant_builder_add(&builder, "{ss}", name.c_str(), value.c_str());
  return g_variant_builder_end(&builder);
}

// The answer to one call, shared with its callback, which may run after the wait gave up.
struct Answer {
  // Both are owned here and freed by the destructor unless taken; call() moves the reply out with
  // std::exchange, so it is not released twice.
  GVariant* reply = nullptr;
  GError* failure = nullptr;
  bool answered = false;
  ~Answer() {
    if (reply) g_variant_unref(reply);
    if (failure) g_error_free(failure);
  }
};

// Filled by on_completed; completed is set even when the signal's parameters are not "(bv)", which
// leaves dismissed false and result null.
struct Completion {
  bool completed = false;
  bool dismissed = false;
  std::shared_ptr<GVariant> result;
};

// The destroy notify for a heap copy of a shared_ptr passed as user data: deleting it drops only
// that copy's share.
template <class T>
void delete_shared(gpointer data) {
  delete static_cast<std::shared_ptr<T>*>(data);
}

// Takes the heap copy handed to the call, so it is freed after this one callback, while call() may
// still hold the Answer. On failure or cancellation call_finish returns null and sets failure.
void on_reply(GObject* bus, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<std::shared_ptr<Answer>> answer(static_cast<std::shared_ptr<Answer>*>(data));
  (*answer)->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &(*answer)->failure);
  (*answer)->answered = true;
}

void on_completed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                  gpointer data) {
  auto& completion = **static_cast<std::shared_ptr<Completion>*>(data);
  completion.completed = true;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)"))) return;
  gboolean dismissed = FALSE;
  GVariant* result = nullptr;
  // With "(bv)", result receives a new reference to the inner value, which the shared_ptr adopts
  // and releases.
  g_variant_get(parameters, "(bv)", &dismissed, &result);
  completion.dismissed = dismissed;
  completion.result = std::shared_ptr<GVariant>(result, g_variant_unref);
}

}  // namespace

// The process that owned the service's name when it was opened, and whether it has left.
struct SecretServiceCalls::Watch {
  // The unique name recorded at opening; the constructor starts gone as true when it is empty, so
  // every call then fails at once.
  std::string owner;
  bool gone = false;
};

namespace {

// Called when the watch starts and whenever the name changes hands: any owner other than the
// recorded one, a restarted service included, marks the service gone, and nothing sets gone back
// to false.
void on_owner(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
  auto& watch = **static_cast<std::shared_ptr<SecretServiceCalls::Watch>*>(data);
  if (watch.owner != owner) watch.gone = true;
}

void on_no_owner(GDBusConnection*, const gchar*, gpointer data) {
  (*static_cast<std::shared_ptr<SecretServiceCalls::Watch>*>(data))->gone = true;
}

// The process that owns the service's bus name on `bus`; empty when none does.
std::string owner_on(GDBusConnection* bus) {
  // A blocking GetNameOwner with the default timeout; it fails when nobody owns the name, and any
  // failure gives "".
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
      g_variant_new("(s)", service_name), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (reply == nullptr) return "";
  const gchar* owner = nullptr;
  g_variant_get(reply, "(&s)", &owner);
  // The "&s" string belongs to the reply, so it is copied before the reply is released.
  std::string result = owner;
  g_variant_unref(reply);
  return result;
}

// The owner before the service is opened, on the session bus libsecret opens it on.
std::string session_owner() {
  // g_bus_get_sync hands out a reference to the process's shared session connection; the unref
  // drops only that reference.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return "";
  std::string owner = owner_on(bus);
  g_object_unref(bus);
  return owner;
}

}  // namespace

// Asks on the connection the opened service's proxy uses.
std::string name_owner(const SecretServiceLink& link) {
  return owner_on(g_dbus_proxy_get_connection(G_DBUS_PROXY(link.service.get())));
}

namespace {

// The service's own message: GDBus puts "GDBus.Error:" and the error's name before a remote
// error's text.
Error fault_error(GError& failure) {
  // The fault is read from the error as GDBus delivered it; only the message handed on is
  // stripped.
  const KeyringFault fault = keyring_fault(failure);
  g_dbus_error_strip_remote_error(&failure);
  return keyring_error(fault, failure.message);
}

// One blocking open of the service together with a session for encrypted secrets.
Result<SecretServiceLink> open_once() {
  GError* raw = nullptr;
  SecretService* opened =
      secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
  const ErrorPtr failure(raw);
  if (failure) return fault_error(*failure);
  SecretServiceLink link{std::shared_ptr<SecretService>(opened, g_object_unref), ""};
  // The proxy learns of an owner only when it was made after the service started; one the
  // session's opening started by bus activation is known to the bus alone.
  const TextPtr owner(g_dbus_proxy_get_name_owner(G_DBUS_PROXY(opened)));
  // Falls back to the bus's answer, which may also be empty.
  link.owner = owner ? owner.get() : name_owner(link);
  return link;
}

}  // namespace

// KWallet now and then refuses the key libsecret offers for a new session ("Client public
// key size is invalid": one that begins with a zero byte came without it); the next key does.
// A service that owned the name when the opening began, or answered the first attempt, and is
// gone at the second stopped meanwhile, whichever call it left unanswered.
Result<SecretServiceLink> open_secret_service() {
  // The service's error names map onto SECRET_ERROR once its domain is registered.
  (void)SECRET_ERROR;
  // Read before either attempt, so a service that left during the opening can be told from one
  // never there.
  const bool served = !session_owner().empty();
  auto first = open_once();
  if (first) return first;
  const Error no_service = keyring_error(KeyringFault::no_service);
  auto second = open_once();
  // For example, the name was owned at the start (served), the first attempt was refused and the
  // second reports no service: that becomes service_gone. Unowned at the start and no service both
  // times: the second error is returned as it is.
  if (!second && second.error() == no_service.text && (served || first.error() != no_service.text)) {
    return keyring_error(KeyringFault::service_gone);
  }
  return second;
}

// The connection is borrowed from the proxy, which link_ keeps alive for the object's lifetime.
SecretServiceCalls::SecretServiceCalls(SecretServiceLink link)
    : link_(std::move(link)),
      bus_(g_dbus_proxy_get_connection(G_DBUS_PROXY(link_.service.get()))),
      context_(g_main_context_new()),
      cancellable_(g_cancellable_new()),
      watch_(std::make_shared<Watch>(Watch{link_.owner, link_.owner.empty()})) {
  // From here on, calls, signal subscriptions and the name watch made on this thread dispatch on
  // context_; the destructor must run on the same thread, since it pops the context.
  g_main_context_push_thread_default(context_);
  // The watch holds a heap copy of the shared_ptr, which delete_shared frees when the watch is
  // removed.
  watch_id_ = g_bus_watch_name_on_connection(bus_, service_name, G_BUS_NAME_WATCHER_FLAGS_NONE, on_owner, on_no_owner,
                                             new std::shared_ptr<Watch>(watch_), delete_shared<Watch>);
}

// A call the service never answered is cancelled and left behind, its answer shared with
// a callback that this context, which nobody runs again, may never call.
SecretServiceCalls::~SecretServiceCalls() {
  // Cancelling first lets the drain below run what is ready, freeing the callbacks' shares, before
  // the context is popped and released.
  g_bus_unwatch_name(watch_id_);
  g_cancellable_cancel(cancellable_);
  while (g_main_context_iteration(context_, FALSE)) {
  }
  g_main_context_pop_thread_default(context_);
  g_object_unref(cancellable_);
  g_main_context_unref(context_);
}

// Only context_ is turned, so sources of other contexts, the default one included, are not
// dispatched during the wait.
template <class Done>
void SecretServiceCalls::wait_until(const Done& done) {
  while (!done() && !watch_->gone) g_main_context_iteration(context_, TRUE);
}

// `arguments` is a floating variant that the call consumes; the early return sinks and releases it
// so it is not leaked.
Result<SecretServiceCalls::VariantPtr> SecretServiceCalls::call(const std::string& path, const char* interface,
                                                                const char* method, GVariant* arguments,
                                                                const char* reply_type, bool may_show_dialog) {
  if (watch_->gone) {
    if (arguments) g_variant_unref(g_variant_ref_sink(arguments));
    return keyring_error(KeyringFault::service_gone);
  }
  // Held by the callback's heap copy too, so the answer stays valid even if the wait below ends
  // because the service left.
  auto answer = std::make_shared<Answer>();
  // A timeout of G_MAXINT means GDBus never times the call out, so a dialog may take as long as
  // the user does; -1 is the bus's default.
  g_dbus_connection_call(bus_, service_name, path.c_str(), interface, method, arguments, G_VARIANT_TYPE(reply_type),
                         G_DBUS_CALL_FLAGS_NONE, may_show_dialog ? G_MAXINT : -1, cancellable_, on_reply,
                         new std::shared_ptr<Answer>(answer));
  wait_until([&] { return answer->answered; });
  // Whatever answer came with it, a call the service left behind says so.
  if (watch_->gone) return keyring_error(KeyringFault::service_gone);
  if (GError* failure = answer->failure) {
    // The session's path comes from libsecret; a match maps onto session_refused rather than the
    // service's own message.
    if (names_session(*failure, secret_service_get_session_dbus_path(link_.service.get()))) {
      return keyring_error(KeyringFault::session_refused);
    }
    return fault_error(*failure);
  }
  // Moving the reply out keeps Answer's destructor from releasing it.
  return adopt(std::exchange(answer->reply, nullptr));
}

Result<PromptEnd> SecretServiceCalls::prompt(const std::string& path, VariantPtr immediate) {
  // "/" means the service needed no prompt: its immediate answer is passed through, `prompted`
  // false.
  if (path == "/") return PromptEnd{false, std::move(immediate)};
  // Set as soon as a prompt path is given, even if showing it then fails.
  prompted_ = true;
  auto completion = std::make_shared<Completion>();
  // Subscribed before Prompt is called so that an early Completed is not missed; only signals from
  // the recorded owner at that path count.
  const guint subscription = g_dbus_connection_signal_subscribe(
      bus_, link_.owner.c_str(), prompt_interface, "Completed", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      on_completed, new std::shared_ptr<Completion>(completion), delete_shared<Completion>);
  // The argument is the prompt's window id, left empty.
  const auto shown = call(path, prompt_interface, "Prompt", g_variant_new("(s)", ""), "()");
  if (shown) wait_until([&] { return completion->completed; });
  // Unsubscribed on every path; the subscription's heap copy of the Completion is freed with it.
  g_dbus_connection_signal_unsubscribe(bus_, subscription);
  if (!shown) return shown.take_error();
  if (watch_->gone) return keyring_error(KeyringFault::service_gone);
  return PromptEnd{completion->dismissed, completion->result, true};
}

// Encrypts the text for the session the service was opened with and returns the "(oayays)" struct
// that the callers' "@" formats consume.
GVariant* SecretServiceCalls::encoded(const std::string& secret) const {
  const ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  return secret_service_encode_dbus_secret(link_.service.get(), value.get());
}

// Reads the Collections property, then each collection's Locked and, for a locked one, its Items;
// the first failing read ends the whole listing. An unlocked collection keeps lists_items true.
Result<std::vector<CollectionState>> SecretServiceCalls::collections() {
  const auto listed =
      call(service_path, properties_interface, "Get", g_variant_new("(ss)", service_interface, "Collections"), "(v)");
  if (!listed) return listed.take_error();
  const VariantPtr paths = unboxed(listed->get());
  std::vector<CollectionState> states;
  for (const auto& path : paths_of(paths.get())) {
    const auto locked = is_locked(path);
    if (!locked) return locked.take_error();
    CollectionState state{path, *locked, true};
    if (*locked) {
      const auto items =
          call(path, properties_interface, "Get", g_variant_new("(ss)", collection_interface, "Items"), "(v)");
      if (!items) return items.take_error();
      const VariantPtr listed = unboxed(items->get());
      state.lists_items =
          g_variant_is_of_type(listed.get(), G_VARIANT_TYPE("ao")) && g_variant_n_children(listed.get()) > 0;
    }
    states.push_back(std::move(state));
  }
  return states;
}

// A collection counts as locked unless the service says it is not.
Result<bool> SecretServiceCalls::is_locked(const std::string& collection) {
  const auto answer =
      call(collection, properties_interface, "Get", g_variant_new("(ss)", collection_interface, "Locked"), "(v)");
  if (!answer) return answer.take_error();
  const VariantPtr value = unboxed(answer->get());
  // For example, a missing or integer Locked value counts as locked; only a boolean false reports
  // the collection open.
  return !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) || g_variant_get_boolean(value.get());
}

// The only call here that waits without a timeout.
Result<Matches> SecretServiceCalls::search(const Attributes& attributes) {
  const auto found = call(service_path, service_interface, "SearchItems",
                          g_variant_new("(@a{ss})", attribute_table(attributes)), "(aoao)", true);
  if (!found) return found.take_error();
  // The reply's first list holds unlocked matches, the second locked ones.
  const VariantPtr unlocked = adopt(g_variant_get_child_value(found->get(), 0));
  const VariantPtr locked = adopt(g_variant_get_child_value(found->get(), 1));
  return Matches{paths_of(unlocked.get()), paths_of(locked.get())};
}

Result<PromptEnd> SecretServiceCalls::unlock(const ObjectPaths& objects) {
  const auto answer =
      call(service_path, service_interface, "Unlock", g_variant_new("(@ao)", path_list(objects)), "(aoo)");
  if (!answer) return answer.take_error();
  const gchar* prompt_path = nullptr;
  // The reply is the unlocked objects and the prompt path; "&o" borrows the path from the reply,
  // which outlives the prompt() call.
  g_variant_get_child(answer->get(), 1, "&o", &prompt_path);
  return prompt(prompt_path, adopt(g_variant_get_child_value(answer->get(), 0)));
}

Result<std::string> SecretServiceCalls::secret(const std::string& item) {
  const auto handed = secrets({item});
  if (!handed) return handed.take_error();
  // An empty map means the item's secret was not handed over or did not decode.
  if (handed->empty()) return keyring_error(KeyringFault::unreadable_secret);
  return handed->begin()->second;
}

// KWallet now and then hands back a secret that does not decode in the session it names.
Result<std::map<std::string, std::string>> SecretServiceCalls::secrets(const ObjectPaths& items) {
  // The session named in the request must be the one libsecret decodes with below.
  const char* session = secret_service_get_session_dbus_path(link_.service.get());
  const auto answer = call(service_path, service_interface, "GetSecrets",
                           g_variant_new("(@aoo)", path_list(items), session), "(a{o(oayays)})");
  if (!answer) return answer.take_error();
  const VariantPtr handed = adopt(g_variant_get_child_value(answer->get(), 0));
  std::map<std::string, std::string> decoded;
  for (const auto& item : items) {
    // Null when the item is missing from the reply or its value is not "(oayays)".
    const VariantPtr wrapped = adopt(g_variant_lookup_value(handed.get(), item.c_str(), G_VARIANT_TYPE("(oayays)")));
    const ValuePtr value(wrapped ? secret_service_decode_dbus_secret(link_.service.get(), wrapped.get()) : nullptr);
    if (!value) continue;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    // Built with the length, so embedded zero bytes survive.
    decoded.emplace(item, std::string(bytes, length));
  }
  return decoded;
}

// A keyring without the property refuses the Get; only a service that left fails the call.
Result<std::optional<std::uint64_t>> SecretServiceCalls::modified(const std::string& item) {
  const auto answer = call(item, properties_interface, "Get", g_variant_new("(ss)", item_interface, "Modified"), "(v)");
  // A refused or failed read gives none; only a service that left turns into an error.
  if (!answer && watch_->gone) return answer.take_error();
  if (!answer) return std::optional<std::uint64_t>();
  const VariantPtr value = unboxed(answer->get());
  if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT64)) return std::optional<std::uint64_t>();
  return std::optional(g_variant_get_uint64(value.get()));
}

// The reply "()" carries nothing; only its failure matters.
Status SecretServiceCalls::set_secret(const std::string& item, const std::string& secret) {
  const auto answer = call(item, item_interface, "SetSecret", g_variant_new("(@(oayays))", encoded(secret)), "()");
  if (!answer) return answer.take_error();
  return done();
}

Result<PromptEnd> SecretServiceCalls::create_item(const std::string& collection, const Attributes& attributes,
                                                  const std::string& label, const std::string& secret) {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Label", g_variant_new_string(label.c_str()));
  g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Attributes", attribute_table(attributes));
  // A GVariantBuilder pointer passed for an array ends the builder; the final TRUE is CreateItem's
  // replace flag.
  const auto answer = call(collection, collection_interface, "CreateItem",
                           g_variant_new("(a{sv}@(oayays)b)", &properties, encoded(secret), TRUE), "(oo)");
  if (!answer) return answer.take_error();
  const gchar* prompt_path = nullptr;
  // The reply is the new item's path and the prompt path; the item's path is "/" while a prompt is
  // pending.
  g_variant_get_child(answer->get(), 1, "&o", &prompt_path);
  return prompt(prompt_path, adopt(g_variant_get_child_value(answer->get(), 0)));
}

Result<PromptEnd> SecretServiceCalls::delete_item(const std::string& item) {
  // Delete takes no arguments; its reply is only the prompt path, so no immediate result is passed
  // on.
  const auto answer = call(item, item_interface, "Delete", nullptr, "(o)");
  if (!answer) return answer.take_error();
  const gchar* prompt_path = nullptr;
  g_variant_get_child(answer->get(), 0, "&o", &prompt_path);
  return prompt(prompt_path, nullptr);
}

Result<std::string> SecretServiceCalls::default_collection() {
  // Reads which collection the default alias names.
  const auto answer =
      call(service_path, service_interface, "ReadAlias", g_variant_new("(s)", SECRET_COLLECTION_DEFAULT), "(o)");
  if (!answer) return answer.take_error();
  const gchar* path = nullptr;
  g_variant_get_child(answer->get(), 0, "&o", &path);
  return std::string(path);
}

Result<PromptEnd> SecretServiceCalls::create_default_collection() {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  // CreateCollection takes the properties and the alias to set; its reply is the collection's path
  // and the prompt path.
  g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label",
                        g_variant_new_string("Default keyring"));
  const auto answer = call(service_path, service_interface, "CreateCollection",
                           g_variant_new("(a{sv}s)", &properties, SECRET_COLLECTION_DEFAULT), "(oo)");
  if (!answer) return answer.take_error();
  const gchar* prompt_path = nullptr;
  g_variant_get_child(answer->get(), 1, "&o", &prompt_path);
  return prompt(prompt_path, adopt(g_variant_get_child_value(answer->get(), 0)));
}
