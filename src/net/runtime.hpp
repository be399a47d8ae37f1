#pragma once
// The asynchronous runtime: a pool of workers for tasks (the poller, the asynchronous
// commands) and a pool for blocking work (credential-store reads, host-name lookups).
#include <cstddef>

#include <asio/any_io_executor.hpp>
#include <asio/thread_pool.hpp>

class Runtime {
 public:
  // One worker per logical processor unless told otherwise.
  explicit Runtime(std::size_t workers = 0, std::size_t blocking = 8);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::any_io_executor workers() { return workers_.get_executor(); }
  asio::any_io_executor blocking() { return blocking_.get_executor(); }

 private:
  asio::thread_pool workers_;
  asio::thread_pool blocking_;
};
