#pragma once
// What the benchmarks share: a loopback server in a process of its own (so that its CPU
// time and wake-ups are never counted as the benchmark's), a headless core built as the
// program builds it (real runtime, system clock), and a configuration of website items.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "poller/app.hpp"
#include "secrets/memory_credential_store.hpp"

// A benchmark started as "PROGRAM --serve DELAY_MS" is the server: it answers every
// GET /site after DELAY_MS with a small page, prints "port N" and runs until SIGTERM.
bool is_server_mode(int argc, char** argv);
int serve_main(char** argv);

// The server above, started by re-executing this program; stopped when this goes.
class ServerProcess {
 public:
  explicit ServerProcess(std::chrono::milliseconds delay);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // "http://127.0.0.1:PORT/site".
  std::string site_url() const;

 private:
  pid_t pid_ = -1;
  unsigned short port_ = 0;
};

struct QuietDesktop final : TrayDisplay, Notifier, EventSink, HandOver {
  void exit_cleanup() override {}
  void restore() override {}
  void show(const TrayState&) override {}
  void notify(const std::string&, const std::string&) override {}
  void emit_statuses(const std::string&) override {
    ++cycles;
    cycles.notify_all();
  }
  // Cycles ended so far; wait on it for the next one.
  std::atomic<int> cycles{0};
};

// The core as the program holds it, on a throw-away configuration folder.
struct HeadlessCore {
  HeadlessCore();
  ~HeadlessCore();
  HeadlessCore(const HeadlessCore&) = delete;
  HeadlessCore& operator=(const HeadlessCore&) = delete;

  std::filesystem::path dir;
  const std::shared_ptr<MemoryCredentialStore> credentials_store = std::make_shared<MemoryCredentialStore>();
  MemoryCredentialStore& credentials = *credentials_store;
  TokenStore tokens{credentials_store};
  Runtime runtime;
  Shared shared{runtime.executor()};
  QuietDesktop desktop;
  UpdateContext updates{UpdateSettings{}, RunningProgram{}, desktop};
  AppContext app{dir,     tokens,  default_hosts(), system_clock(), runtime,         shared,
                 updates, desktop, desktop,         desktop,        standard_error()};
};

// Writes `items` website items on `url` (each with its own query, so each has its own
// status id) checked every `interval_secs`.
void write_websites(const std::filesystem::path& dir, const std::string& url, int items, std::uint64_t interval_secs);
