#pragma once
// The popover's page: WebKitGTK showing the embedded page from the program's own
// "quorvel:" scheme, with the command bridge and the "statuses" event.
//
// Only our own page may use the bridge: navigation to any other scheme is refused (a
// dropped file or a link cannot replace the page), the bridge script is added to our
// origin only, and a message is dispatched only while the view shows our origin.
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "common/result.hpp"
#include "platform/desktop.hpp"
#include "tray/appearance.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

// One reply for one call: the reply's JSON text or an error text. Callable from any thread.
using BridgeResponder = std::function<void(Result<std::string>)>;
using CommandHandler =
    std::function<void(const std::string& command, const std::string& args_json, BridgeResponder respond)>;

// Sets the page engine's options, which its processes read from the environment when they
// start: call before GTK starts and before any other thread runs (setenv is not
// thread-safe). A value already set in the environment is kept.
void tune_page_engine();
// The variables tune_page_engine() sets: settings of this page's engine, which no program
// the page opens may inherit.
struct EngineVariable {
  const char* name;
  const char* value;
};
std::span<const EngineVariable> page_engine_variables();

class WebKitPage final : public EventSink {
 public:
  // `handle` and `opener` are called on the main thread and must outlive the page.
  WebKitPage(CommandHandler handle, UrlOpener& opener);
  ~WebKitPage() override;
  WebKitPage(const WebKitPage&) = delete;
  WebKitPage& operator=(const WebKitPage&) = delete;

  GtkWidget* widget() const;
  // What the view shows wherever the page draws nothing; none for see-through.
  void set_background(std::optional<Colour> fill);
  // `drawn` is called on the main thread once the view shows a drawing of the page made
  // after this call; the view draws only while it is shown.
  void after_next_frames(std::function<void()> drawn);
  // `loaded` is called on the main thread each time the page has finished loading.
  void when_loaded(std::function<void()> loaded);
  void on_load_finished() const;
  // Called from any thread; delivered on the main thread, dropped before the page loads.
  void emit_statuses(const std::string& statuses_json) override;
  // One message of the bridge script, as JSON text: an invoked command or a link to open,
  // answered in the page. The error of a message that is refused before it goes on.
  Status receive(const std::string& message_json);

 private:
  CommandHandler handle_;
  UrlOpener& opener_;
  std::function<void()> loaded_;
  WebKitWebView* view_ = nullptr;
};
