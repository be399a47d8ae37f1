#include "net/runtime.hpp"

#include <algorithm>
#include <thread>

namespace {

// The token warm-up and the keyring and file work are few at a time, so a small fixed pool
// is enough. Host-name lookups, which can block for good, never run here.
constexpr std::size_t blocking_pool_size = 16;

std::size_t logical_processors() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace

Runtime::Runtime() : Runtime(logical_processors(), blocking_pool_size) {}

Runtime::Runtime(std::size_t workers, std::size_t blocking_threads)
    : workers_(workers), blocking_(blocking_threads) {}

Runtime::~Runtime() {
  workers_.stop();
  blocking_.stop();
  workers_.join();
  blocking_.join();
}
