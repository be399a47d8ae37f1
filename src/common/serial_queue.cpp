#include "common/keyed_queue.hpp"

#include <thread>
#include <utility>

KeyedQueue::~KeyedQueue() {
  std::unique_lock lock(mutex_);
  drained_.wait(lock, [&] { return queued_.empty(); });
}

void KeyedQueue::push(const std::string& key, std::function<void()> job) {
  const std::lock_guard lock(mutex_);
  const auto [jobs, first] = queued_.try_emplace(key);
  jobs->second.push_back(std::move(job));
  if (!first) return;
  try {
    std::thread(&KeyedQueue::drain, this, key).detach();
  } catch (...) {
    queued_.erase(jobs);
    throw;
  }
}

// The key stays in `queued_` while its thread runs, so a job pushed meanwhile joins this
// thread's queue instead of starting a second thread.
void KeyedQueue::drain(const std::string& key) {
  std::unique_lock lock(mutex_);
  for (;;) {
    auto& jobs = queued_.at(key);
    if (jobs.empty()) break;
    auto job = std::move(jobs.front());
    jobs.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
  queued_.erase(key);
  drained_.notify_all();
}
