// Wake-ups of the headless core between cycles: the poller started as the program starts
// it, eight website items (on a loopback server in a process of its own) checked every
// 300 s. After the first cycle, the context switches of every thread of this process but
// the measuring one (voluntary and not, from /proc/self/task/*/status) are counted over an
// idle window, at whose start the server goes away and closes every connection the core
// keeps for the next cycle, as servers do with idle connections. A quiet core sleeps
// through it: the count should be 0.
//   idle_wakeups [WINDOW_SECONDS]   (default 60)
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "bench_core.hpp"
#include "poller/poller.hpp"

namespace {

// Context switches per thread, the calling thread left out.
std::map<std::string, long> switches_of_other_threads() {
  const std::string self = std::to_string(syscall(SYS_gettid));
  std::map<std::string, long> switches;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    const std::string tid = task.path().filename();
    if (tid == self) continue;
    std::ifstream status(task.path() / "status");
    std::string key;
    long value = 0;
    while (status >> key) {
      if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
        status >> value;
        switches[tid] += value;
      }
    }
  }
  return switches;
}

}  // namespace

int main(int argc, char** argv) {
  if (is_server_mode(argc, argv)) return serve_main(argv);
  const int window = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;

  std::optional<ServerProcess> server(std::in_place, std::chrono::milliseconds(0));
  HeadlessCore core;
  write_websites(core.dir, server->site_url(), 8, 300);
  start_poller(core.app);
  core.desktop.cycles.wait(0);
  std::this_thread::sleep_for(std::chrono::seconds(1));  // Lets the cycle's tail settle.

  const auto before = switches_of_other_threads();
  server.reset();
  std::this_thread::sleep_for(std::chrono::seconds(window));
  const auto after = switches_of_other_threads();

  long total = 0;
  for (const auto& [tid, count] : after) {
    const auto earlier = before.find(tid);
    const long woke = count - (earlier == before.end() ? 0 : earlier->second);
    if (woke > 0) std::printf("  thread %s: %ld\n", tid.c_str(), woke);
    total += woke;
  }
  std::printf("idle core, interval 300 s: %ld wake-ups in %d s (%.1f a minute) over %zu threads\n", total, window,
              static_cast<double>(total) * 60.0 / window, after.size());
  return 0;
}
