#include "platform/linux/url_opener_gio.hpp"

#include <gio/gio.h>

#include "tray/links.hpp"

Status GioUrlOpener::open(const std::string& url) {
  if (auto allowed = check_openable_link(url); !allowed) return allowed;
  GError* failure = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &failure)) return done();
  std::string text = failure->message;
  g_error_free(failure);
  return error(std::move(text));
}
