#pragma once
// A resolve function for tests that stands in for a resolver that never answers: a lookup
// of a name starting with "stuck" blocks until the test lets it go (at the latest when the
// HeldResolver goes), every other name answers 10.0.0.1 at once. It counts the lookups
// of each name.
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "net/host_lookup.hpp"

class HeldResolver {
 public:
  HeldResolver() = default;
  ~HeldResolver() { release(); }
  HeldResolver(const HeldResolver&) = delete;
  HeldResolver& operator=(const HeldResolver&) = delete;

  // Holds only shared state, so it may run on after the test has ended.
  ResolveFunction function() const {
    return [shared = shared_](const std::string& host) -> std::optional<Addresses> {
      std::unique_lock lock(shared->mutex);
      ++shared->asked[host];
      shared->changed.notify_all();
      if (host.starts_with("stuck")) shared->changed.wait(lock, [&] { return shared->released; });
      return Addresses{asio::ip::make_address("10.0.0.1")};
    };
  }

  // Lets every held lookup, and every later one, answer.
  void release() {
    const std::lock_guard lock(shared_->mutex);
    shared_->released = true;
    shared_->changed.notify_all();
  }

  int asked(const std::string& host) const {
    const std::lock_guard lock(shared_->mutex);
    const auto found = shared_->asked.find(host);
    return found == shared_->asked.end() ? 0 : found->second;
  }

  // Whether `count` lookups in all have begun, waiting for them for up to ten seconds.
  bool wait_for_lookups(int count) const {
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, std::chrono::seconds(10), [&] {
      int begun = 0;
      for (const auto& [host, times] : shared_->asked) begun += times;
      return begun >= count;
    });
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::map<std::string, int> asked;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};
