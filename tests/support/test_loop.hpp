#pragma once
// The event loop the tests' HTTP clients run on: one thread of its own for the whole test
// program, as the application's runtime gives its clients one.
#include <thread>

#include <asio/any_io_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

inline asio::any_io_executor test_loop() {
  struct Loop {
    asio::io_context io{1};
    asio::executor_work_guard<asio::io_context::executor_type> keep_running{io.get_executor()};
    std::thread thread{[this] { io.run(); }};
  };
  // Never destroyed: a client may still close on it while the program ends.
  static Loop* const loop = new Loop;
  return loop->io.get_executor();
}
