#pragma once
// The poller: the one long-running task. Each cycle loads the configuration, checks every
// item (eight at a time, reusing recent results), orders the statuses, decides the
// notifications, sets the tray and publishes the list; then it waits for the interval or
// a wake-up.
#include <chrono>
#include <cstdint>

#include <asio/awaitable.hpp>

#include "common/log.hpp"
#include "poller/app.hpp"
#include "poller/checks.hpp"
#include "poller/notifications.hpp"
#include "poller/reuse.hpp"

// What the task keeps from cycle to cycle; never shared, never written to disk.
struct PollerState {
  ResultCache result_cache;
  NotifyState notify;
  // The token warm-up's failures (no keyring service, say) come back every cycle; the
  // items show them each time, the log only when they change.
  RepeatLog keyring_log;
};

// The wait after a cycle whose configuration could not be loaded.
inline constexpr std::chrono::seconds config_error_wait{60};
// The longest wait: thirty years of 365 days.
inline constexpr std::uint64_t longest_wait_secs = 946'080'000;

// One cycle, from the refresh flag to the "statuses" event; gives the next wait's length.
// Runs on app.shared.wake.executor().
asio::awaitable<std::chrono::seconds> run_cycle(AppContext& app, const CheckFn& check, PollerState& state);

// Cycles and waits for ever, starting with a cycle.
asio::awaitable<void> run_poller(AppContext& app, CheckFn check);

// Starts the task detached on the wake-up notifier's executor: with check_service and an
// HTTP client of its own built when the task starts, or with the given check.
void start_poller(AppContext& app);
void start_poller(AppContext& app, CheckFn check);
