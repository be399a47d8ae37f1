#pragma once
// The async runtime: one event loop on a thread of its own for the coroutines (the poller
// with its checks, and the asynchronous commands: they wait on the network and compute
// little), and a separate pool for short blocking work (file reads, installing an
// update), so that holds up no coroutine. Calls that can block for good have threads of
// their own: host-name lookups (HostLookups), every keyring call (one line, TokenStore) and
// the commands that change a token (one queue, SerialQueue).
#include <cstddef>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

class Runtime {
 public:
  Runtime();
  explicit Runtime(std::size_t blocking_threads);
  // Stops the loop and the pool and waits for their threads.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The event loop: one thread, so what runs on it needs no strand.
  asio::any_io_executor executor() { return loop_.get_executor(); }
  asio::any_io_executor blocking() { return blocking_.get_executor(); }

 private:
  asio::io_context loop_{1};
  asio::executor_work_guard<asio::io_context::executor_type> keep_running_{loop_.get_executor()};
  asio::thread_pool blocking_;
  std::thread loop_thread_;
};

// Runs `work` on the blocking executor and resumes the caller on its own executor with
// the result (an exception thrown by `work` is rethrown in the caller). The result need
// not be default-constructible, unlike a value passed through co_spawn.
template <class Work>
auto run_blocking(asio::any_io_executor blocking, Work work) -> asio::awaitable<decltype(work())> {
  using T = decltype(work());
  if constexpr (std::is_void_v<T>) {
    co_await asio::co_spawn(
        blocking,
        [&]() -> asio::awaitable<void> {
          work();
          co_return;
        },
        asio::use_awaitable);
  } else {
    std::optional<T> result;
    co_await asio::co_spawn(
        blocking,
        [&]() -> asio::awaitable<void> {
          result.emplace(work());
          co_return;
        },
        asio::use_awaitable);
    co_return std::move(*result);
  }
}
