#include "page_scripts.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace {

struct ScriptRun {
  bool done = false;
  std::string text;
};

void script_finished(GObject* view, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<std::shared_ptr<ScriptRun>> run(static_cast<std::shared_ptr<ScriptRun>*>(data));
  GError* fault = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &fault);
  if (value == nullptr) {
    (*run)->text = std::string("the script failed: ") + fault->message;
    g_error_free(fault);
  } else {
    gchar* text = jsc_value_to_string(value);
    (*run)->text = text;
    g_free(text);
    g_object_unref(value);
  }
  (*run)->done = true;
}

}  // namespace

bool loop_until(const std::function<bool()>& done, std::chrono::steady_clock::duration bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // Wakes the loop now and then, so the bound is seen while nothing else happens.
  const guint tick = g_timeout_add(
      100, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  return done();
}

std::optional<std::string> run_in_page(GtkWidget* view, const std::string& body) {
  auto run = std::make_shared<ScriptRun>();
  webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view), body.c_str(), -1, nullptr, nullptr, nullptr,
                                                 nullptr, script_finished, new std::shared_ptr<ScriptRun>(run));
  if (!loop_until([&] { return run->done; })) return std::nullopt;
  return run->text;
}
