/*
 * Opens a link with the desktop's default program once check_openable_link allows it, starting
 * that program without the page engine's environment variables.
 */
#include "platform/linux/url_opener_gio.hpp"

#include <gio/gio.h>

#include "platform/linux/web_view_webkit.hpp"
#include "tray/links.hpp"

GAppLaunchContext* link_launch_context() {
  GAppLaunchContext* context = g_app_launch_context_new();
  for (const auto& variable : page_engine_variables()) g_app_launch_context_unsetenv(context, variable.name);
  return context;
}

Status GioUrlOpener::open(const std::string& url) {
  if (auto allowed = check_openable_link(url); !allowed) return allowed;
  GAppLaunchContext* context = link_launch_context();
  GError* failure = nullptr;
  const bool launched = g_app_info_launch_default_for_uri(url.c_str(), context, &failure);
  g_object_unref(context);
  if (launched) return done();
  // The message is copied out before the GError is freed.
  std::string text = failure->message;
  g_error_free(failure);
  return error(std::move(text));
}
