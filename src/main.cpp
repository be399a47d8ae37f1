// The program: start-up on the main thread, then the GTK main loop until "Quit quorvel".
#include <cstdlib>
#include <iostream>
#include <memory>

#include "commands/dispatch.hpp"
#include "config/file.hpp"
#include "platform/linux/credential_store_libsecret.hpp"
#include "platform/linux/desktop_app_gtk.hpp"
#include "poller/app.hpp"
#include "poller/poller.hpp"
#include "updates/context.hpp"

int main(int argc, char** argv) {
  // The shell with its add-on modules, in this order: the URL opener, desktop
  // notifications, the window placement (the popover's own) and self-update.
  DesktopApp desktop(argc, argv);
  UpdateContext updates{built_in_update_settings(), running_program(), desktop};

  const auto config_dir = app_config_dir();
  if (!config_dir) {
    std::cerr << "quorvel: " << config_dir.error() << '\n';
    return 1;
  }
  TokenStore tokens(std::make_shared<LibsecretCredentialStore>());
  Runtime runtime;
  Shared shared(runtime.executor());

  // The window `main`, hidden, with the page loading; its commands reach the context,
  // which is complete before the main loop dispatches the first of them.
  AppContext* context = nullptr;
  EventSink& events = desktop.create_window(
      [&context](const std::string& command, const std::string& args_json, BridgeResponder respond) {
        dispatch_command(*context, command, std::string_view(args_json), std::move(respond));
      });
  TrayDisplay& tray = desktop.create_tray();
  AppContext app{*config_dir, tokens, default_hosts(),    system_clock(), runtime,         shared,
                 updates,     tray,   desktop.notifier(), events,         standard_error()};
  context = &app;

  // The first cycle starts at once; the window stays hidden until the tray icon is clicked.
  start_poller(app);
  desktop.run();
}
