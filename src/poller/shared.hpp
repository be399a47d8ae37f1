#pragma once
// What the poller shares with the commands: the last cycle's list, the wake-up notifier
// and the forced-refresh flag, and what keeps the commands that write "services.toml" in
// step: the file's lock.
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>

#include "config/status.hpp"
#include "poller/wake.hpp"

class Shared {
 public:
  // The poller runs on this executor, which must run one handler at a time.
  explicit Shared(asio::any_io_executor executor) : wake(std::move(executor)) {}

  WakeNotifier wake;
  std::atomic<bool> force_refresh{false};
  // Held by a command from its last read of "services.toml" to its write, never across a
  // keyring call: the account commands run beside the others, and the file must not lose
  // what one of them wrote in the meantime.
  std::mutex config_writes;
  // Guarded by config_writes: the accounts whose removal has written the file and still
  // waits on the keyring. A save from a copy of the page's made before the removal would
  // bring them back; it leaves them out.
  std::set<std::string> removing;

  // The lock guards only the copy or the swap.
  std::vector<ServiceStatus> latest() const {
    std::lock_guard lock(mutex_);
    return latest_;
  }
  void replace_latest(std::vector<ServiceStatus> statuses) {
    std::vector<ServiceStatus> old;
    {
      std::lock_guard lock(mutex_);
      old.swap(latest_);
      latest_ = std::move(statuses);
    }
  }

 private:
  mutable std::mutex mutex_;
  std::vector<ServiceStatus> latest_;
};
