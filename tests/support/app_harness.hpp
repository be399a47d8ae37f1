#pragma once
// A whole application context for the poller's and the commands' tests: a throw-away
// configuration folder, an in-memory credential store that can be told to refuse, a wall
// clock the test sets, a small runtime, and a desktop that records what it was shown.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "lib/app.hpp"
#include "manual_clock.hpp"
#include "secrets/memory_credential_store.hpp"

struct RefusingCredentialStore final : CredentialStore {
  MemoryCredentialStore kept;
  bool refuse_writes = false;
  bool refuse_removes = false;
  Result<std::optional<std::string>> read(const std::string& id) override { return kept.read(id); }
  Status write(const std::string& id, const std::string& token) override {
    if (refuse_writes) return error("the keychain refused the token");
    return kept.write(id, token);
  }
  Status remove(const std::string& id) override {
    if (refuse_removes) return error("the keychain is locked");
    return kept.remove(id);
  }
};

struct RecordingDesktop final : TrayDisplay, Notifier, EventSink, HandOver {
  void show(const TrayState& state) override {
    std::lock_guard lock(mutex);
    trays.push_back(state);
  }
  void notify(const std::string& title, const std::string& body) override {
    std::lock_guard lock(mutex);
    notes.push_back(title + " | " + body);
  }
  // Notifies under the lock: once a waiter sees the event, the harness (and this condition
  // variable) may be destroyed, so the notifier must be done with it by then.
  void emit_statuses(const std::string& statuses_json) override {
    std::lock_guard lock(mutex);
    events.push_back(statuses_json);
    changed.notify_all();
  }
  void exit_cleanup() override {
    std::lock_guard lock(mutex);
    handovers.emplace_back("exit clean-up");
    tray_shown = false;
  }
  void restore() override {
    std::lock_guard lock(mutex);
    handovers.emplace_back("restore");
    tray_shown = true;
  }
  // Waits until `count` events have been emitted; false after `limit`.
  bool wait_for_events(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return events.size() >= count; });
  }
  std::size_t event_count() {
    std::lock_guard lock(mutex);
    return events.size();
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<TrayState> trays;
  std::vector<std::string> notes;
  std::vector<std::string> events;
  // The hand-over steps in order, and whether the tray icon is up after them.
  std::vector<std::string> handovers;
  bool tray_shown = true;
};

struct AppHarness {
  AppHarness() = default;
  AppHarness(const AppHarness&) = delete;
  AppHarness& operator=(const AppHarness&) = delete;
  ~AppHarness() { std::filesystem::remove_all(dir); }

  // Runs a coroutine on the poller's strand and waits for its value.
  template <class T>
  T on_strand(asio::awaitable<T> work) {
    return asio::co_spawn(shared.wake.executor(), std::move(work), asio::use_future).get();
  }
  // True when a wake-up permit is stored (the wait ends well before its length).
  bool woken() {
    const auto start = std::chrono::steady_clock::now();
    asio::co_spawn(shared.wake.executor(), shared.wake.wait(std::chrono::milliseconds(300)), asio::use_future).get();
    return std::chrono::steady_clock::now() - start < std::chrono::milliseconds(250);
  }

  static std::filesystem::path temp_dir() {
    char pattern[] = "/tmp/quorvel-app-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    return pattern;
  }

  std::filesystem::path dir = temp_dir();
  RefusingCredentialStore credentials;
  TokenStore tokens{credentials};
  ManualClock clock;
  Runtime runtime{2};
  Shared shared{runtime.executor()};
  RecordingDesktop desktop;
  UpdateContext updates{UpdateSettings{"http://127.0.0.1:9/latest.json", "", "1.0.0", "linux-x86_64"},
                        RunningProgram{dir / "quorvel", {}}, desktop};
  AppContext app{dir, tokens, default_hosts(), clock, runtime, shared, updates, desktop, desktop, desktop};
};
