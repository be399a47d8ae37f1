#pragma once
// Jobs queued under a key run one at a time, in the order they were queued; jobs of
// different keys run beside each other. A key with jobs has a thread of its own until its
// queue is empty, so a job that waits (on a password prompt, say) holds up only the jobs
// queued behind it under the same key, and takes no thread another kind of work needs.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

class KeyedQueue {
 public:
  KeyedQueue() = default;
  // Waits for every job queued so far to end.
  ~KeyedQueue();
  KeyedQueue(const KeyedQueue&) = delete;
  KeyedQueue& operator=(const KeyedQueue&) = delete;

  // A job must not throw. Throws std::system_error, with nothing queued, when no thread
  // can be started.
  void push(const std::string& key, std::function<void()> job);

 private:
  void drain(const std::string& key);

  std::mutex mutex_;
  std::condition_variable drained_;
  // The jobs not yet begun of each key that has a thread.
  std::map<std::string, std::deque<std::function<void()>>> queued_;
};
