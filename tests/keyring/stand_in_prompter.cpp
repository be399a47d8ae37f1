#include "stand_in_prompter.hpp"

#define GCR_API_SUBJECT_TO_CHANGE
#include <gcr/gcr-base.h>
#include <gio/gio.h>

#include <future>
#include <stdexcept>

namespace {

constexpr const char* prompter_name = "org.gnome.keyring.SystemPrompter";
constexpr const char* prompter_path = "/org/gnome/keyring/Prompter";
constexpr const char* callback_interface = "org.gnome.keyring.internal.Prompter.Callback";
constexpr const char* interface_xml = R"(<node>
  <interface name="org.gnome.keyring.internal.Prompter">
    <method name="BeginPrompting"><arg type="o" direction="in"/></method>
    <method name="PerformPrompt">
      <arg type="o" direction="in"/><arg type="s" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="s" direction="in"/>
    </method>
    <method name="StopPrompting"><arg type="o" direction="in"/></method>
  </interface>
</node>)";

// gcr's replies for the Cancel and Continue buttons.
constexpr const char* cancel_reply = "no";
constexpr const char* continue_reply = "yes";

void call_back(GDBusConnection* bus, const std::string& caller, const std::string& path, const char* method,
               GVariant* parameters) {
  g_dbus_connection_call(bus, caller.c_str(), path.c_str(), callback_interface, method, parameters, nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
}

GVariant* prompt_ready(const char* reply, const std::string& exchange) {
  return g_variant_new("(s@a{sv}s)", reply, g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0), exchange.c_str());
}

// The keyring begins with BeginPrompting and waits for PromptReady, which opens the secret
// exchange; each PerformPrompt is answered by PromptReady with the button pressed;
// StopPrompting ends with PromptDone.
void on_call(GDBusConnection* bus, const gchar* caller_name, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<StandInPrompter*>(data);
  // Copied first: the parameters go with the invocation once it is answered.
  const std::string caller = caller_name;
  const gchar* callback = nullptr;
  g_variant_get_child(parameters, 0, "&o", &callback);
  const std::string path = callback;
  if (g_str_equal(method, "BeginPrompting")) {
    g_dbus_method_invocation_return_value(invocation, nullptr);
    call_back(bus, caller, path, "PromptReady", prompt_ready("", self->begin_prompting(path)));
  } else if (g_str_equal(method, "PerformPrompt")) {
    GVariant* properties = g_variant_get_child_value(parameters, 2);
    const gchar* message = "";
    const gchar* description = "";
    g_variant_lookup(properties, "message", "&s", &message);
    g_variant_lookup(properties, "description", "&s", &description);
    const std::string shown = std::string(message) + ": " + description;
    g_variant_unref(properties);
    const gchar* exchange = nullptr;
    g_variant_get_child(parameters, 3, "&s", &exchange);
    const std::string their_exchange = exchange;
    g_dbus_method_invocation_return_value(invocation, nullptr);
    self->show(shown, {bus, caller, path, their_exchange, nullptr});
  } else {
    g_dbus_method_invocation_return_value(invocation, nullptr);
    self->stop_prompting(path);
    call_back(bus, caller, path, "PromptDone", nullptr);
  }
}

// A call to the bus itself, answered once the bus has acted on it; 0 when it failed.
guint32 ask_bus(GDBusConnection* bus, const char* method, GVariant* arguments) {
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                                  arguments, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (reply == nullptr) return 0;
  guint32 outcome = 0;
  g_variant_get(reply, "(u)", &outcome);
  g_variant_unref(reply);
  return outcome;
}

// Their own exchange, sent back, is a valid answer when no secret goes with it.
void cancel(StandInPrompter::Prompt& prompt) {
  call_back(prompt.bus, prompt.caller, prompt.callback, "PromptReady",
            prompt_ready(cancel_reply, prompt.their_exchange));
  g_clear_object(&prompt.exchange);
}

void type_into(StandInPrompter::Prompt& prompt, const std::string& password) {
  gchar* sent = prompt.exchange == nullptr ? nullptr : gcr_secret_exchange_send(prompt.exchange, password.c_str(), -1);
  if (sent == nullptr) return cancel(prompt);
  call_back(prompt.bus, prompt.caller, prompt.callback, "PromptReady", prompt_ready(continue_reply, sent));
  g_free(sent);
  g_clear_object(&prompt.exchange);
}

gboolean quit(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

StandInPrompter::StandInPrompter() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
  std::promise<bool> owned;
  auto answer = owned.get_future();
  thread_ = std::thread([this, owned = std::move(owned)]() mutable {
    g_main_context_push_thread_default(context_);
    owned.set_value(serve());
    g_main_loop_run(loop_);
    if (bus_ != nullptr) {
      // Given back before the connection closes, so that the next prompter owns it at once.
      ask_bus(bus_, "ReleaseName", g_variant_new("(s)", prompter_name));
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    }
    g_main_context_pop_thread_default(context_);
  });
  if (!answer.get()) {
    stop();
    throw std::runtime_error(std::string("the stand-in prompter could not own ") + prompter_name);
  }
}

StandInPrompter::~StandInPrompter() { stop(); }

void StandInPrompter::stop() {
  if (!thread_.joinable()) return;
  // Through the loop's own context, so that a loop not running yet still ends.
  GSource* ending = g_idle_source_new();
  g_source_set_callback(ending, quit, loop_, nullptr);
  g_source_attach(ending, context_);
  g_source_unref(ending);
  thread_.join();
  for (const auto& [callback, exchange] : exchanges_) g_object_unref(exchange);
  exchanges_.clear();
  for (auto& prompt : held_) g_clear_object(&prompt.exchange);
  g_clear_object(&bus_);
  g_clear_pointer(&loop_, g_main_loop_unref);
  g_clear_pointer(&context_, g_main_context_unref);
}

std::vector<std::string> StandInPrompter::shown() const {
  const std::lock_guard lock(guard_);
  return shown_;
}

void StandInPrompter::hold() {
  const std::lock_guard lock(guard_);
  holding_ = true;
}

std::vector<StandInPrompter::Prompt> StandInPrompter::take_held() {
  std::vector<Prompt> held;
  const std::lock_guard lock(guard_);
  holding_ = false;
  held.swap(held_);
  return held;
}

void StandInPrompter::cancel_held() {
  for (auto& prompt : take_held()) cancel(prompt);
}

void StandInPrompter::type_into_held(const std::string& password) {
  for (auto& prompt : take_held()) type_into(prompt, password);
}

std::string StandInPrompter::begin_prompting(const std::string& callback) {
  GcrSecretExchange*& exchange = exchanges_[callback];
  g_clear_object(&exchange);
  exchange = gcr_secret_exchange_new(nullptr);
  gchar* opening = gcr_secret_exchange_begin(exchange);
  std::string text = opening;
  g_free(opening);
  return text;
}

void StandInPrompter::show(std::string message, Prompt prompt) {
  // Their exchange carries the keyring's public value, from which the key comes.
  const auto found = exchanges_.find(prompt.callback);
  if (found != exchanges_.end() && gcr_secret_exchange_receive(found->second, prompt.their_exchange.c_str()))
    prompt.exchange = GCR_SECRET_EXCHANGE(g_object_ref(found->second));
  {
    const std::lock_guard lock(guard_);
    shown_.push_back(std::move(message));
    if (holding_) {
      held_.push_back(std::move(prompt));
      return;
    }
  }
  cancel(prompt);
}

void StandInPrompter::stop_prompting(const std::string& callback) {
  const auto found = exchanges_.find(callback);
  if (found == exchanges_.end()) return;
  g_object_unref(found->second);
  exchanges_.erase(found);
}

// A connection of its own, so the prompter answers while the test's thread is blocked in
// a call on the shared one. True once it owns the prompter's name.
bool StandInPrompter::serve() {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (address == nullptr) return false;
  bus_ = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  if (bus_ == nullptr) return false;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interface_xml, nullptr);
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  const guint object =
      g_dbus_connection_register_object(bus_, prompter_path, node->interfaces[0], &vtable, this, nullptr, nullptr);
  g_dbus_node_info_unref(node);
  if (object == 0) return false;
  // DBUS_NAME_FLAG_DO_NOT_QUEUE: own it now or not at all; 1 is "primary owner".
  return ask_bus(bus_, "RequestName", g_variant_new("(su)", prompter_name, 4u)) == 1;
}
