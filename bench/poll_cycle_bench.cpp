// One poll cycle of 200 website items against a loopback server that answers each after
// 50 ms. Eight checks run at a time, so the floor is ceil(200 / 8) x 50 ms; the ratio of
// the cycle's wall time to that floor shows what the buffer, the client and the cycle's
// own work add. CPU time is the whole process's (the replay server's thread included).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "config/file.hpp"
#include "lib/app.hpp"
#include "net/http_client.hpp"
#include "poller/poller.hpp"
#include "replay_server.hpp"
#include "secrets/memory_credential_store.hpp"

namespace {

constexpr int items = 200;
constexpr auto reply_delay = std::chrono::milliseconds(50);
constexpr int cycles = 5;

struct QuietDesktop final : TrayDisplay, Notifier, EventSink {
  void show(const TrayState&) override {}
  void notify(const std::string&, const std::string&) override {}
  void emit_statuses(const std::string&) override {}
};

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main() {
  ReplayServer server;
  server.on("GET", "/site", Reply{200, {}, "", reply_delay});

  char pattern[] = "/tmp/quorvel-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path dir = pattern;
  Config config;
  for (int i = 0; i < items; ++i) {
    Service service{"site " + std::to_string(i), "", "http", std::nullopt, {}};
    // Distinct settings keep every item's status id apart; the path stays one route.
    service.settings["url"] = server.base_url() + "/site?n=" + std::to_string(i);
    config.service.push_back(std::move(service));
  }
  if (!write_config(dir, config)) return 1;

  MemoryCredentialStore credentials;
  TokenStore tokens(credentials);
  Runtime runtime;
  Shared shared(runtime.executor());
  UpdateContext updates{UpdateSettings{}, RunningProgram{}, [] {}};
  QuietDesktop desktop;
  AppContext app{dir, tokens, default_hosts(), system_clock(), runtime, shared, updates, desktop, desktop, desktop};
  HttpClient client(runtime.executor());
  const CheckContext context{client, tokens, app.hosts, app.clock};
  const CheckFn check = [&context](const Service& service, const Account* account) {
    return check_service(context, service, account);
  };

  const double floor_ms = static_cast<double>((items + 7) / 8) * static_cast<double>(reply_delay.count());
  std::printf("poll cycle: %d website items, replies after %lld ms, floor %.0f ms\n", items,
              static_cast<long long>(reply_delay.count()), floor_ms);
  PollerState state;
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    const double cpu_start = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    asio::co_spawn(shared.wake.executor(), run_cycle(app, check, state), asio::use_future).get();
    const double wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double cpu_us_per_check = (cpu_seconds() - cpu_start) * 1e6 / items;
    std::printf("cycle %d: %.0f ms wall, ratio %.3f, %.0f us CPU per check\n", cycle, wall_ms, wall_ms / floor_ms,
                cpu_us_per_check);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
