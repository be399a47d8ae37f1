#include "platform/linux/main_thread_glib.hpp"

#include <future>
#include <thread>

#include <glib.h>

namespace {

// Static initialisation runs on the thread that starts the program, the one that runs the
// main loop. Asking GLib instead would not do: while the loop is not running (before it
// starts, after it ends) nobody owns the default context, and any thread could take it.
const std::thread::id main_thread = std::this_thread::get_id();

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy(gpointer data) { delete static_cast<std::function<void()>*>(data); }

bool on_main_thread() { return std::this_thread::get_id() == main_thread; }

}  // namespace

void post_to_main(std::function<void()> work) {
  if (on_main_thread()) {
    work();
    return;
  }
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(work)), destroy);
}

void run_on_main(std::function<void()> work) {
  if (on_main_thread()) {
    work();
    return;
  }
  std::promise<void> ran;
  auto finished = ran.get_future();
  post_to_main([&work, &ran] {
    work();
    ran.set_value();
  });
  finished.wait();
}
