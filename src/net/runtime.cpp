#include "net/runtime.hpp"

namespace {

// Host-name lookups and the token warm-up are few at a time (eight checks at most run
// together), so a small fixed pool keeps a slow lookup from queueing the others.
constexpr std::size_t blocking_pool_size = 16;

}  // namespace

Runtime::Runtime() : Runtime(blocking_pool_size) {}

Runtime::Runtime(std::size_t blocking_threads)
    : blocking_(blocking_threads), loop_thread_([this] { loop_.run(); }) {}

Runtime::~Runtime() {
  loop_.stop();
  blocking_.stop();
  loop_thread_.join();
  blocking_.join();
}
