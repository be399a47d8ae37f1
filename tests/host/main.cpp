// The test host: the real core, headless, behind a loopback HTTP server. It runs the
// poller with the real checks and answers the page's twelve commands over HTTP, so the
// page's end-to-end tests and outside tests can drive it. Not part of the product.
#include <iostream>
#include <memory>

#include <asio/io_context.hpp>

#include "commands/dispatch.hpp"
#include "config/file.hpp"
#include "host_options.hpp"
#include "http_server.hpp"
#include "poller/app.hpp"
#include "poller/poller.hpp"
#include "recording_desktop.hpp"
#include "secrets/memory_credential_store.hpp"
#include "updates/context.hpp"
#ifdef QUORVEL_HOST_SECRET_SERVICE
#include "platform/linux/credential_store_libsecret.hpp"
#endif

namespace {

Result<std::unique_ptr<CredentialStore>> credential_store(SecretsBackend backend) {
  if (backend == SecretsBackend::memory) return std::unique_ptr<CredentialStore>(new MemoryCredentialStore());
#ifdef QUORVEL_HOST_SECRET_SERVICE
  return std::unique_ptr<CredentialStore>(new LibsecretCredentialStore());
#else
  return error("this build has no Secret Service store");
#endif
}

ProviderHosts provider_hosts(const HostOptions& options) {
  ProviderHosts hosts = default_hosts();
  if (options.api_base) hosts = with_api_base(std::move(hosts), *options.api_base);
  if (options.rdap_base) hosts.rdap = *options.rdap_base;
  return hosts;
}

UpdateSettings update_settings(const HostOptions& options) {
  UpdateSettings settings = built_in_update_settings();
  settings.endpoint = options.update_endpoint;
  return settings;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_host_options(argc, argv);
  if (!options) {
    std::cerr << options.error() << '\n' << host_usage;
    return 2;
  }
  auto store = credential_store(options->secrets);
  if (!store) {
    std::cerr << store.error() << '\n';
    return 2;
  }

  // The io_context's one thread stands in for the desktop's main thread: the HTTP server
  // and the synchronous commands that do not call the keyring run there, one at a time.
  asio::io_context main_loop;
  Runtime runtime;
  TokenStore tokens(std::move(store).value());
  Shared shared(runtime.executor());
  HostServer* server = nullptr;
  // Headless, the desktop only records (the tray and the notifications are read over HTTP,
  // and there is no tray icon to take away before an update); each "statuses" event is
  // handed on from the poller's thread to the server, which posts it to its own loop.
  RecordingDesktop desktop([&server](const std::string& statuses_json) { server->broadcast_statuses(statuses_json); });
  UpdateContext updates{update_settings(*options), running_program(), desktop};

  AppContext app{options->config_dir,
                 tokens,
                 provider_hosts(*options),
                 system_clock(),
                 runtime,
                 shared,
                 updates,
                 desktop,
                 desktop,
                 desktop,
                 standard_error()};

  HostRoutes routes{
      [&](std::string command, std::string body, std::function<void(Result<std::string>)> reply) {
        dispatch_command(app, command, std::string_view(body), std::move(reply));
      },
      [&desktop] { return desktop.tray_json(); },
      [&desktop] { return desktop.notes_json(); },
      options->page_dir,
  };
  HostServer host_server(main_loop, options->port, std::move(routes));
  server = &host_server;
  std::cout << "listening on http://127.0.0.1:" << host_server.port() << std::endl;

  start_poller(app);
  main_loop.run();
  return 0;
}
