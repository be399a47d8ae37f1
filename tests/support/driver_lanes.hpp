#pragma once
// The curl driver as the HTTP client runs it, for the driver's tests: on the tests' loop,
// let go of on that loop, with its transfers run eight at a time as a poll cycle runs its
// checks.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/dispatch.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include "net/curl_driver.hpp"
#include "test_loop.hpp"

// Long enough that an answering server always beats it: it only bounds a hang.
inline constexpr auto never_reached = std::chrono::seconds(20);

inline Hop get(const std::string& url, std::chrono::milliseconds limit) {
  Hop hop;
  hop.method = "GET";
  hop.url = parse_http_url(url);
  hop.timeout_ms = static_cast<long>(limit.count());
  hop.body_limit = default_body_limit;
  return hop;
}

// The driver is let go of on its loop, as the client does it.
inline std::shared_ptr<CurlDriver> make_driver(WatchCheck watch_check = {}) {
  return std::shared_ptr<CurlDriver>(
      new CurlDriver(test_loop(), "quorvel", std::nullopt, std::move(watch_check)),
      [](CurlDriver* driver) { asio::dispatch(test_loop(), [driver] { delete driver; }); });
}

// Runs the hops eight at a time on the driver's loop, each lane starting the next hop as
// its last one ends, as a poll cycle runs its checks; the answers come in the hops' order.
inline std::vector<HttpResponse> run_in_lanes(const std::shared_ptr<CurlDriver>& driver, std::vector<Hop> hops) {
  std::vector<HttpResponse> answers(hops.size());
  std::size_t next = 0;
  const auto lane = [&]() -> asio::awaitable<void> {
    while (next < hops.size()) {
      const std::size_t mine = next++;
      answers[mine] = co_await driver->perform(std::move(hops[mine]));
    }
  };
  std::vector<std::future<void>> lanes;
  for (int i = 0; i < 8; ++i) lanes.push_back(asio::co_spawn(test_loop(), lane, asio::use_future));
  for (auto& done : lanes) done.get();
  return answers;
}

inline HttpResponse run_one(const std::shared_ptr<CurlDriver>& driver, Hop hop) {
  std::vector<Hop> hops;
  hops.push_back(std::move(hop));
  return std::move(run_in_lanes(driver, std::move(hops))[0]);
}

// In a child process that checks as it goes (a death test): ends it, saying what failed.
inline void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "%s\n", what);
  std::_Exit(1);
}
