#include "common/serial_queue.hpp"

#include <thread>
#include <utility>

SerialQueue::~SerialQueue() {
  std::unique_lock lock(mutex_);
  drained_.wait(lock, [&] { return !draining_; });
}

void SerialQueue::push(std::function<void()> job) {
  const std::lock_guard lock(mutex_);
  queued_.push_back(std::move(job));
  if (draining_) return;
  try {
    std::thread(&SerialQueue::drain, this).detach();
  } catch (...) {
    queued_.pop_back();
    throw;
  }
  draining_ = true;
}

void SerialQueue::drain() {
  std::unique_lock lock(mutex_);
  while (!queued_.empty()) {
    auto job = std::move(queued_.front());
    queued_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
  draining_ = false;
  drained_.notify_all();
}
