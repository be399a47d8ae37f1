#include "poller/poller.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "config/file.hpp"
#include "config/status.hpp"
#include "poller/status_list.hpp"
#include "poller/tray_state.hpp"

namespace {

// The list itself moves into the shared state: the cycle has no further use for it.
void publish(AppContext& app, std::vector<ServiceStatus> statuses) {
  const std::string event = statuses_to_json(statuses);
  app.tray.show(tray_state(statuses));
  app.shared.replace_latest(std::move(statuses));
  app.events.emit_statuses(event);
}

void say_keyring_failures(AppContext& app, PollerState& state, const std::set<std::string>& failures) {
  std::set<std::string> lines;
  for (const auto& failure : failures) lines.insert("quorvel: cannot read the account tokens: " + failure);
  state.keyring_log.holding(app.log, std::move(lines));
}

}  // namespace

asio::awaitable<std::chrono::seconds> run_cycle(AppContext& app, const CheckFn& check, PollerState& state) {
  if (app.shared.force_refresh.exchange(false)) state.result_cache.clear();

  Result<Config> loaded = load_config(app.config_dir);
  if (!loaded) {
    publish(app, {config_error_status(loaded.error())});
    co_return config_error_wait;
  }
  const Config& config = *loaded;

  // The reads run beside the checks: a keyring that waits for its password holds up only
  // the items of the accounts it has not answered for.
  const std::set<std::string> accounts = accounts_in_use(config);
  app.tokens.start_reads(accounts);

  std::vector<std::string> ids = status_ids(config.service);
  const std::uint64_t now = unix_now(app.clock);
  std::vector<TimedOutcome> results = co_await run_checks(config, ids, state.result_cache, now, check, app.clock);
  say_keyring_failures(app, state, app.tokens.read_failures(accounts));

  std::vector<ServiceStatus> statuses = build_statuses(config, ids, results);
  state.result_cache.clear();
  for (std::size_t i = 0; i < ids.size(); ++i) state.result_cache.emplace(std::move(ids[i]), std::move(results[i]));
  const auto wait = std::chrono::seconds(std::min(config.interval_secs, longest_wait_secs));

  const std::vector<Notification> due = decide_notifications(state.notify, statuses);
  if (config.notifications) {
    for (const auto& note : due) app.notifier.notify(note.title, note.body);
  }
  publish(app, std::move(statuses));
  co_return wait;
}

asio::awaitable<void> run_poller(AppContext& app, CheckFn check) {
  PollerState state;
  for (;;) {
    const std::chrono::seconds wait = co_await run_cycle(app, check, state);
    co_await app.shared.wake.wait(wait);
  }
}
