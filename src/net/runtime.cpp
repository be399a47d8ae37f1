#include "net/runtime.hpp"

#include <thread>

namespace {

std::size_t worker_count(std::size_t asked) {
  if (asked > 0) return asked;
  const unsigned logical = std::thread::hardware_concurrency();
  return logical > 0 ? logical : 1;
}

}  // namespace

Runtime::Runtime(std::size_t workers, std::size_t blocking)
    : workers_(worker_count(workers)), blocking_(blocking > 0 ? blocking : 1) {}

Runtime::~Runtime() {
  workers_.stop();
  blocking_.stop();
  workers_.join();
  blocking_.join();
}
