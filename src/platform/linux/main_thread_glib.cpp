#include "platform/linux/main_thread_glib.hpp"

#include <future>

#include <glib.h>

namespace {

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void post_to_main(std::function<void()> work) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_once,
                             new std::function<void()>(std::move(work)), destroy);
}

void run_on_main(std::function<void()> work) {
  if (g_main_context_is_owner(g_main_context_default())) {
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
