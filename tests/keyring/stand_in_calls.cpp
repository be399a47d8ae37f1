#include "stand_in_calls.hpp"

#include "session_bus_call.hpp"

namespace {

// One call to the keyring's bus name; null when it failed.
VariantPtr call_keyring(const char* path, const char* interface, const char* method, GVariant* arguments,
                        const char* reply_type) {
  return call_on_session_bus("org.freedesktop.secrets", path, interface, method, arguments, reply_type);
}

std::vector<std::string> strings_in(const VariantPtr& reply) {
  std::vector<std::string> strings;
  if (!reply) return strings;
  GVariantIter* iter = nullptr;
  // Each caller passes the reply type "(as)" to call_keyring, and this format depends on it.
  g_variant_get(reply.get(), "(as)", &iter);
  // "&s" borrows each string from the reply; emplace_back copies it before the iterator and the
  // reply are released.
  const gchar* text = nullptr;
  while (g_variant_iter_next(iter, "&s", &text)) strings.emplace_back(text);
  g_variant_iter_free(iter);
  return strings;
}

}  // namespace

std::vector<std::string> prompts_shown() {
  return strings_in(call_keyring("/test", "org.quorvel.StandIn", "Prompts", nullptr, "(as)"));
}

std::vector<std::string> calls_served() {
  return strings_in(call_keyring("/test", "org.quorvel.StandIn", "Calls", nullptr, "(as)"));
}

std::vector<std::string> secrets_of(const std::string& target) {
  return strings_in(
      call_keyring("/test", "org.quorvel.StandIn", "Secrets", g_variant_new("(s)", target.c_str()), "(as)"));
}

namespace {

// A step that asks the stand-in `method` with `arguments`.
Step asks_stand_in(const std::string& what, const char* method, GVariant* arguments) {
  // Sinking the floating reference from g_variant_new keeps the arguments alive as long as the
  // step, so the same arguments can go out on every run; the shared_ptr drops them with the last
  // copy of the step.
  GVariant* kept = arguments ? g_variant_ref_sink(arguments) : nullptr;
  const auto shared = std::shared_ptr<GVariant>(kept, [](GVariant* v) {
    if (v) g_variant_unref(v);
  });
  return {what, [what, method, shared](StorePtr&, const std::function<void()>&) {
            const VariantPtr done = call_keyring("/test", "org.quorvel.StandIn", method, shared.get(), "()");
            EXPECT_TRUE(done) << what << ": the stand-in did not answer";
            // The step returns false only when there was no reply, which stops the case there.
            return done != nullptr;
          }};
}

}  // namespace

Step opens_by_hand(const std::string& collection) {
  // "(o)" packs the collection as an object path, so `collection` must be a valid D-Bus object
  // path.
  return asks_stand_in("the user opens " + collection, "Open", g_variant_new("(o)", collection.c_str()));
}

Step forgets_access() { return asks_stand_in("the keyring forgets this program's access", "Forget", nullptr); }

bool store_as_another_program(const std::string& target, const std::string& secret) {
  // A plain session takes an empty string as its input; the reply's second child is the session
  // path.
  const VariantPtr opened = call_keyring("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "OpenSession",
                                         g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)");
  if (!opened) return false;
  const gchar* session = nullptr;
  // `session` is borrowed from `opened`, which stays alive until the function returns.
  g_variant_get_child(opened.get(), 1, "&o", &session);
  GVariantBuilder attributes;
  g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&attributes, "{ss}", "target", target.c_str());
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Label",
                        g_variant_new_string("A other program"));
  g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Attributes",
                        g_variant_builder_end(&attributes));
  GVariant* value =
      g_variant_new("(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                    g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, secret.data(), secret.size(), 1), "text/plain");
  // Replace is FALSE, so the item is added beside any item with the same attributes. Only a null
  // reply counts as refusal, so an answer that names a prompt still returns true.
  return call_keyring("/org/freedesktop/secrets/aliases/default", "org.freedesktop.Secret.Collection", "CreateItem",
                      g_variant_new("(@a{sv}@(oayays)b)", g_variant_builder_end(&properties), value, FALSE),
                      "(oo)") != nullptr;
}
