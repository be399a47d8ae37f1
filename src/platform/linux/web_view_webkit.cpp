#include "platform/linux/web_view_webkit.hpp"

#include <memory>

#include <webkit2/webkit2.h>

#include "common/json.hpp"
#include "platform/linux/main_thread_glib.hpp"
#include "platform/linux/theme_gtk.hpp"
#include "tray/bridge_message.hpp"
#include "tray/page_assets.hpp"

namespace {

constexpr const char* scheme = "quorvel";
constexpr const char* page_origin = "quorvel://app";
constexpr const char* page_address = "quorvel://app/index.html";

bool is_our_page(const char* uri) {
  return uri != nullptr && g_str_has_prefix(uri, page_origin) &&
         (uri[strlen(page_origin)] == '/' || uri[strlen(page_origin)] == '\0');
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  auto served = serve_asset(embedded_page(), webkit_uri_scheme_request_get_path(request));
  if (!served) {
    GError* missing = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, missing);
    g_error_free(missing);
    return;
  }
  const std::string type(served->content_type);
  auto* body = new std::string(std::move(served->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer b) { delete static_cast<std::string*>(b); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)), type.c_str());
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Nothing but our own scheme may load, in any frame; new windows are never opened.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (is_our_page(uri)) return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<const WebKitPage*>(self)->on_load_finished();
}

void frames_drawn(GObject* view, GAsyncResult* result, gpointer call) {
  const std::unique_ptr<std::function<void()>> drawn(static_cast<std::function<void()>*>(call));
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  if (value != nullptr) g_object_unref(value);
  (*drawn)();
}

gboolean no_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) { return TRUE; }

WebKitWebContext* page_context() {
  WebKitWebContext* context = webkit_web_context_new();
  // A single small page that never navigates: no page cache, no memory cache to speak of.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, scheme, serve, nullptr, nullptr);
  // Secure, so module scripts load and crypto.randomUUID() exists; CORS-enabled, so the
  // page's crossorigin script and style sheet load from the same scheme.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  return context;
}

WebKitUserContentManager* bridge_content() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string source(bridge_script());
  const char* our_origin[] = {"quorvel://app/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, our_origin, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "quorvel", nullptr);
  return content;
}

WebKitSettings* page_settings() {
  WebKitSettings* settings = webkit_settings_new();
  // The page is a short list and a few forms: software drawing costs less memory than
  // a GL compositor and works the same on every driver.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  return settings;
}

// A message's answer runs the bridge script's `answer` in the page, on the main thread,
// whichever thread answers. Nothing of the script engine is kept for it: WebKit retires the
// context a message's value lives in once it has gone unused for a while, and a reply value
// made there later is not one it accepts. The answer reaches the document the view shows
// then, our own page only; a later document of it has no call of that id and drops it.
BridgeResponder answer_in_page(WebKitWebView* view, std::string id) {
  // Let go of on the main thread whichever thread drops the last copy.
  std::shared_ptr<WebKitWebView> kept(WEBKIT_WEB_VIEW(g_object_ref(view)),
                                      [](WebKitWebView* v) { post_to_main([v] { g_object_unref(v); }); });
  return [kept, id = std::move(id)](Result<std::string> reply) {
    post_to_main([kept, script = answer_script(id, reply)] {
      if (!is_our_page(webkit_web_view_get_uri(kept.get()))) return;
      webkit_web_view_evaluate_javascript(kept.get(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  };
}

// Only the message's text is taken from its value. A message that goes on is answered in
// the page, and WebKit settles the message's own reply with nothing once this returns; one
// that is refused is refused in that reply, with a text and no script value.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer self) {
  gchar* text = jsc_value_to_json(message, 0);
  const Status taken = static_cast<WebKitPage*>(self)->receive(text != nullptr ? text : "");
  g_free(text);
  if (!taken) webkit_script_message_reply_return_error_message(reply, taken.error().c_str());
  return TRUE;
}

constexpr EngineVariable engine_variables[] = {
    // The page runs little script after it starts: the interpreter alone is fast enough, and
    // the compilers' code, profiles and worker threads would cost the web process ~12 MB.
    {"JSC_useJIT", "false"},
    // Drawing is in software (hardware acceleration is never used), so the frames need not
    // travel as DMA-BUF buffers: shared memory draws the same pixels with ~5 MB less.
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
    // The engine has an allocator of its own; the C library's serves the rest (GLib, fonts,
    // drawing), keeping an arena for each thread that calls it and, by default, a free top of
    // the heap that grows with the largest block freed. One arena whose free top goes back
    // past 16 KB keeps ~1 MB less in the web and network processes.
    {"GLIBC_TUNABLES", "glibc.malloc.arena_max=1:glibc.malloc.trim_threshold=16384:glibc.malloc.top_pad=16384"},
};

}  // namespace

void tune_page_engine() {
  for (const auto& variable : engine_variables) setenv(variable.name, variable.value, 0);
}

std::span<const EngineVariable> page_engine_variables() { return engine_variables; }

WebKitPage::WebKitPage(CommandHandler handle, UrlOpener& opener) : handle_(std::move(handle)), opener_(opener) {
  WebKitWebContext* context = page_context();
  WebKitUserContentManager* content = bridge_content();
  WebKitSettings* settings = page_settings();
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                       "settings", settings, nullptr));
  g_object_ref_sink(view_);
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  g_signal_connect(view_, "load-changed", G_CALLBACK(load_changed), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(no_context_menu), nullptr);
  g_signal_connect(webkit_web_view_get_user_content_manager(view_), "script-message-with-reply-received::quorvel",
                   G_CALLBACK(on_message), this);
  webkit_web_view_load_uri(view_, page_address);
}

WebKitPage::~WebKitPage() { g_object_unref(view_); }

GtkWidget* WebKitPage::widget() const { return GTK_WIDGET(view_); }

void WebKitPage::set_background(std::optional<Colour> fill) {
  // The view copies its pixels onto the window, see-through ones included: only a window
  // with an alpha channel may be given a see-through background.
  const GdkRGBA colour = rgba_of(fill);
  webkit_web_view_set_background_color(view_, &colour);
}

void WebKitPage::after_next_frames(std::function<void()> drawn) {
  // The second animation frame begins once the first one's drawing has reached the view.
  constexpr const char* two_frames = "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));";
  webkit_web_view_call_async_javascript_function(view_, two_frames, -1, nullptr, nullptr, nullptr, nullptr,
                                                 frames_drawn, new std::function<void()>(std::move(drawn)));
}

void WebKitPage::when_loaded(std::function<void()> loaded) { loaded_ = std::move(loaded); }

void WebKitPage::on_load_finished() const {
  if (loaded_) loaded_();
}

// The sender is checked before anything runs: only a view showing our own page may invoke
// commands or open links.
Status WebKitPage::receive(const std::string& message_json) {
  if (!is_our_page(webkit_web_view_get_uri(view_))) return error("the bridge serves only the program's own page");
  auto message = read_bridge_message(message_json);
  if (!message) return message.take_error();
  BridgeResponder respond = answer_in_page(view_, std::move(message->id));
  if (auto* call = std::get_if<InvokeMessage>(&message->body)) {
    handle_(call->command, call->args_json, std::move(respond));
    return done();
  }
  const Status opened = opener_.open(std::get<OpenMessage>(message->body).url);
  respond(opened ? Result<std::string>("null") : Result<std::string>(opened.take_error()));
  return done();
}

void WebKitPage::emit_statuses(const std::string& statuses_json) {
  // The payload goes in as a JSON string literal that the bridge parses: data, never code.
  const std::string script =
      "window.__quorvel && window.__quorvel.emit(\"statuses\", " + to_compact_json(json(statuses_json)) + ")";
  post_to_main([view = WEBKIT_WEB_VIEW(g_object_ref(view_)), script] {
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    g_object_unref(view);
  });
}
