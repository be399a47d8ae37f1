#include "net/runtime.hpp"

namespace {

// The file work is short and few at a time, so a small fixed pool is enough. Host-name
// lookups and keyring calls, which can block for good, never run here.
constexpr std::size_t blocking_pool_size = 16;

}  // namespace

Runtime::Runtime() : Runtime(blocking_pool_size) {}

Runtime::Runtime(std::size_t blocking_threads) : blocking_(blocking_threads), loop_thread_([this] { loop_.run(); }) {}

Runtime::~Runtime() {
  loop_.stop();
  blocking_.stop();
  loop_thread_.join();
  blocking_.join();
}
