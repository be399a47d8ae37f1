#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <glib.h>

#include "platform/linux/main_thread_glib.hpp"

namespace {

// Runs the default main context until `done` holds; never blocks, as `done` may be set by
// a thread after the last queued work has run.
void iterate_until(const std::atomic<bool>& done) {
  while (!done) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::yield();
  }
}

// While no loop runs, nobody owns the default context: a worker's work must still wait
// for the main thread instead of running at once on the worker.
TEST(MainThread, WorkFromAnotherThreadRunsOnTheMainThreadEvenBeforeTheLoopRuns) {
  const auto main_id = std::this_thread::get_id();
  std::atomic<bool> ran{false};
  std::thread::id ran_on;
  std::thread worker([&] {
    post_to_main([&] {
      ran_on = std::this_thread::get_id();
      ran = true;
    });
  });
  worker.join();
  EXPECT_FALSE(ran);
  iterate_until(ran);
  EXPECT_EQ(ran_on, main_id);
}

TEST(MainThread, RunOnMainWaitsForTheMainThreadAndRunsAtOnceOnIt) {
  const auto main_id = std::this_thread::get_id();
  std::thread::id ran_on;
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    run_on_main([&] { ran_on = std::this_thread::get_id(); });
    returned = true;
  });
  iterate_until(returned);
  worker.join();
  EXPECT_EQ(ran_on, main_id);

  bool inline_ran = false;
  run_on_main([&] { inline_ran = true; });
  EXPECT_TRUE(inline_ran);
}

}  // namespace
