#pragma once
// Jobs run one at a time, in the order they were queued, on a thread that lives while jobs
// wait. A job that waits (on a password prompt, say) holds up only the jobs queued behind
// it and takes no thread another kind of work needs; however many jobs wait, they hold one
// thread.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class SerialQueue {
 public:
  SerialQueue() = default;
  // Waits for every job queued so far to end.
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // A job must not throw. Throws std::system_error, with nothing queued, when no thread
  // can be started.
  void push(std::function<void()> job);

 private:
  void drain();

  std::mutex mutex_;
  std::condition_variable drained_;
  // The jobs not yet begun.
  std::deque<std::function<void()>> queued_;
  // Whether a thread runs the jobs; a job pushed meanwhile joins its queue.
  bool draining_ = false;
};
