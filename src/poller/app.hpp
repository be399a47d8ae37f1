#pragma once
// Everything the commands and the poller reach: the configuration folder, the token
// store, the provider hosts, the clock, the runtime, the shared state, the update
// context, the desktop's tray, notifications and page events, the diagnostic log, and the
// accounts' command queues.
// Built once by the program (or the test host) and kept for the life of the process. It
// sits with the poller, the lowest layer both the poller and the commands may include.
#include <filesystem>

#include "common/clock.hpp"
#include "common/log.hpp"
#include "common/serial_queue.hpp"
#include "net/runtime.hpp"
#include "platform/desktop.hpp"
#include "poller/shared.hpp"
#include "providers/hosts.hpp"
#include "secrets/token_store.hpp"
#include "updates/context.hpp"

struct AppContext {
  // The folder holding "services.toml".
  std::filesystem::path config_dir;
  TokenStore& tokens;
  ProviderHosts hosts;
  const Clock& clock;
  Runtime& runtime;
  Shared& shared;
  // The update settings and the update slot `Found`.
  UpdateContext& updates;
  TrayDisplay& tray;
  Notifier& notifier;
  EventSink& events;
  LogSink& log;
  // The commands that change a token (adding an account, removing one, replacing a token)
  // run whole, one at a time, in the order they came: the keyring they end at takes one
  // call at a time anyway. Last, so that it ends first: its end waits for every queued
  // command while all that they use still exists (the context, and what it names, made
  // before it). A command waiting on a keyring prompt holds up the program's end until the
  // prompt is answered.
  SerialQueue account_commands{};
};
