// A web process extension for settings_trips: gives the page three calls that WebKitGTK's
// API does not offer: collectGarbage() (all of the script engine's garbage, at once),
// releaseMemory() (what the web process does under critical memory pressure: caches
// dropped, garbage collected, the allocators' free pages given back) and scriptHeap() (the
// engine's own count of its heap and objects, as JSON text).
#include <JavaScriptCore/JSBase.h>
#include <JavaScriptCore/JSStringRef.h>
#include <JavaScriptCore/JSValueRef.h>
#include <webkit2/webkit-web-extension.h>

#include <string>

// Exported by JavaScriptCore for its tests, declared in none of its public headers; the
// library's names.
extern "C" JS_EXPORT void JSSynchronousGarbageCollectForDebugging(  // NOLINT(readability-identifier-naming)
    JSContextRef context);
extern "C" JS_EXPORT JSObjectRef JSGetMemoryUsageStatistics(  // NOLINT(readability-identifier-naming)
    JSContextRef context);

// The web process's memory pressure handler, as WTF (in JavaScriptCore's library) exports
// it: declared here with the exported names alone, which are the library's.
namespace WTF {  // NOLINT(readability-identifier-naming)
enum class Critical : bool { no, yes };
enum class Synchronous : bool { no, yes };
class MemoryPressureHandler {
 public:
  static MemoryPressureHandler& singleton();
  void releaseMemory(Critical critical, Synchronous synchronous);  // NOLINT(readability-identifier-naming)
};
}  // namespace WTF

namespace {

JSGlobalContextRef context_of(gpointer frame) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return webkit_frame_get_javascript_global_context(WEBKIT_FRAME(frame));
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void collect(gpointer frame) { JSSynchronousGarbageCollectForDebugging(context_of(frame)); }

void release() { WTF::MemoryPressureHandler::singleton().releaseMemory(WTF::Critical::yes, WTF::Synchronous::yes); }

// {"heapSize": …, "objectCount": …, "objectTypeCounts": {class name: count, …}, …}
char* heap(gpointer frame) {
  JSContextRef context = context_of(frame);
  JSStringRef text = JSValueCreateJSONString(context, JSGetMemoryUsageStatistics(context), 0, nullptr);
  if (text == nullptr) return g_strdup("{}");
  std::string utf8(JSStringGetMaximumUTF8CStringSize(text), '\0');
  utf8.resize(JSStringGetUTF8CString(text, utf8.data(), utf8.size()));
  JSStringRelease(text);
  return g_strdup(utf8.c_str());
}

void add_call(JSCContext* context, const char* name, GCallback call, GType returned, WebKitFrame* frame) {
  JSCValue* function = jsc_value_new_function(context, name, call, frame, nullptr, returned, 0);
  jsc_context_set_value(context, name, function);
  g_object_unref(function);
}

void window_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  add_call(context, "collectGarbage", G_CALLBACK(collect), G_TYPE_NONE, frame);
  add_call(context, "releaseMemory", G_CALLBACK(release), G_TYPE_NONE, frame);
  add_call(context, "scriptHeap", G_CALLBACK(heap), G_TYPE_STRING, frame);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(window_cleared), nullptr);
}
