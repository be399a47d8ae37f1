#pragma once
// The async runtime: one pool of workers for the coroutines (one per logical processor)
// and a separate pool for blocking work (the token warm-up, keyring and file work), so a slow
// call there holds up no coroutine. Host-name lookups have threads of their own (HostLookups).
#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

class Runtime {
 public:
  Runtime();
  Runtime(std::size_t workers, std::size_t blocking_threads);
  // Stops both pools and waits for their threads.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::any_io_executor executor() { return workers_.get_executor(); }
  asio::any_io_executor blocking() { return blocking_.get_executor(); }

 private:
  asio::thread_pool workers_;
  asio::thread_pool blocking_;
};

// Runs `work` on the blocking executor and resumes the caller on its own executor with
// the result (an exception thrown by `work` is rethrown in the caller). The result need
// not be default-constructible, unlike a value passed through co_spawn.
template <class Work>
auto run_blocking(asio::any_io_executor blocking, Work work) -> asio::awaitable<decltype(work())> {
  using T = decltype(work());
  if constexpr (std::is_void_v<T>) {
    co_await asio::co_spawn(blocking, [&]() -> asio::awaitable<void> { work(); co_return; }, asio::use_awaitable);
  } else {
    std::optional<T> result;
    co_await asio::co_spawn(
        blocking, [&]() -> asio::awaitable<void> { result.emplace(work()); co_return; }, asio::use_awaitable);
    co_return std::move(*result);
  }
}
