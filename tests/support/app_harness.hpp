#pragma once
// A whole application context for the poller's and the commands' tests: a throw-away
// configuration folder, a fake keyring that can be told to refuse or hold a call, a wall
// clock the test sets, a small runtime, and a desktop and a log that record what they were
// shown.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/use_future.hpp>

#include "eventually.hpp"
#include "fake_clock.hpp"
#include "fake_keyring.hpp"
#include "poller/app.hpp"
#include "recording_desktop.hpp"
#include "recording_log.hpp"

struct AppHarness {
  AppHarness() = default;
  AppHarness(const AppHarness&) = delete;
  AppHarness& operator=(const AppHarness&) = delete;
  ~AppHarness() { std::filesystem::remove_all(dir); }

  // Runs a coroutine on the poller's executor and waits for its value.
  template <class T>
  T on_strand(asio::awaitable<T> work) {
    return asio::co_spawn(shared.wake.executor(), std::move(work), asio::use_future).get();
  }
  // True when a wake-up permit is stored; either way no permit is left. Told by the event,
  // not by how long a wait took: a stored permit ends the wait before it gives up the
  // loop, else the wait arms its timer and a nudge posted before it ends it.
  bool woken() { return on_strand(take_permit()); }

  static std::filesystem::path temp_dir() {
    char pattern[] = "/tmp/quorvel-app-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    return pattern;
  }

  std::filesystem::path dir = temp_dir();
  const std::shared_ptr<FakeKeyring> credentials_store = std::make_shared<FakeKeyring>();
  FakeKeyring& credentials = *credentials_store;
  // A check waits for a read that answers; the limit only bounds a hang.
  TokenStore tokens{credentials_store, hang_bound};
  FakeClock clock{1'700'000'000};
  Runtime runtime{2};
  Shared shared{runtime.executor()};
  RecordingDesktop desktop;
  UpdateContext updates{UpdateSettings{"http://127.0.0.1:9/latest.json", "", "1.0.0", "linux-x86_64"},
                        RunningProgram{dir / "quorvel", {}}, desktop};
  RecordingLog log;
  AppContext app{dir, tokens, default_hosts(), clock, runtime, shared, updates, desktop, desktop, desktop, log};

 private:
  struct Probe {
    bool waiting = true;
    bool nudged = false;
  };

  asio::awaitable<bool> take_permit() {
    auto probe = std::make_shared<Probe>();
    asio::post(shared.wake.executor(), [this, probe] {
      if (!probe->waiting) return;
      probe->nudged = true;
      shared.wake.notify();
    });
    co_await shared.wake.wait(std::chrono::hours(1));
    probe->waiting = false;
    co_return !probe->nudged;
  }
};
