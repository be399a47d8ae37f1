#pragma once
// What the poller shares with the commands: the last cycle's list, the wake-up notifier
// and the forced-refresh flag.
#include <atomic>
#include <mutex>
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
