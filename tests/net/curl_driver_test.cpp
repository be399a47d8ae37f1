// One host that never answers costs only its own transfers: the sockets curl lets go of
// without a word, a watch the event loop cannot set, and transfers that end while their
// name is still being looked up must leave every other transfer on the loop unharmed; and
// a name whose first address never answers is reached at the next one.
#include "net/curl_driver.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/dispatch.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include "counting_server.hpp"
#include "private_etc.hpp"
#include "replay_server.hpp"
#include "saturated_listener.hpp"
#include "silent_resolver.hpp"
#include "test_loop.hpp"

using namespace std::chrono_literals;

namespace {

// Long enough that an answering server always beats it: it only bounds a hang.
constexpr auto never_reached = 20s;

Hop get(const std::string& url, std::chrono::milliseconds limit) {
  Hop hop;
  hop.method = "GET";
  hop.url = parse_http_url(url);
  hop.timeout_ms = static_cast<long>(limit.count());
  hop.body_limit = default_body_limit;
  return hop;
}

// The driver is let go of on its loop, as the client does it.
std::shared_ptr<CurlDriver> make_driver(WatchCheck watch_check = {}) {
  return std::shared_ptr<CurlDriver>(
      new CurlDriver(test_loop(), "quorvel", std::nullopt, std::move(watch_check)),
      [](CurlDriver* driver) { asio::dispatch(test_loop(), [driver] { delete driver; }); });
}

// Runs the hops eight at a time on the driver's loop, each lane starting the next hop as
// its last one ends, as a poll cycle runs its checks; the answers come in the hops' order.
std::vector<HttpResponse> run_in_lanes(const std::shared_ptr<CurlDriver>& driver, std::vector<Hop> hops) {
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

HttpResponse run_one(const std::shared_ptr<CurlDriver>& driver, Hop hop) {
  std::vector<Hop> hops;
  hops.push_back(std::move(hop));
  return std::move(run_in_lanes(driver, std::move(hops))[0]);
}

// The healthy servers run in a child process, so that every socket this process opens is
// the client's: a number the kernel frees is then the next one the client gets.
class HealthyServers {
 public:
  explicit HealthyServers(std::chrono::milliseconds answer_delay) {
    int to_parent[2];
    int from_parent[2];
    if (::pipe(to_parent) != 0 || ::pipe(from_parent) != 0) throw std::runtime_error("no pipes");
    child_ = ::fork();
    if (child_ == 0) {
      ::close(to_parent[0]);
      ::close(from_parent[1]);
      serve(answer_delay, to_parent[1], from_parent[0]);
    }
    ::close(to_parent[1]);
    ::close(from_parent[0]);
    hold_ = from_parent[1];
    std::string urls;
    char c = 0;
    while (::read(to_parent[0], &c, 1) == 1) urls += c;
    ::close(to_parent[0]);
    const auto end = urls.find('\n');
    keeping_url = urls.substr(0, end);
    hanging_up_url = urls.substr(end + 1);
  }
  ~HealthyServers() {
    ::close(hold_);
    ::waitpid(child_, nullptr, 0);
  }
  HealthyServers(const HealthyServers&) = delete;
  HealthyServers& operator=(const HealthyServers&) = delete;

  // One keeps its connections; the other hangs up on each 50 ms after answering.
  std::string keeping_url;
  std::string hanging_up_url;

 private:
  // Serves until the parent closes its end of the pipe (or ends).
  [[noreturn]] static void serve(std::chrono::milliseconds answer_delay, int to_parent, int from_parent) {
    {
      ReplayServer keeping;
      keeping.on("GET", "/", Reply{200, {}, "ok", answer_delay});
      CountingServer hanging_up(response_head(200, {{"Content-Length", "2"}}) + "ok", answer_delay, 50ms);
      const std::string urls = keeping.base_url() + "/\n" + hanging_up.url();
      const bool told = ::write(to_parent, urls.data(), urls.size()) == static_cast<ssize_t>(urls.size());
      ::close(to_parent);
      char c = 0;
      while (told && ::read(from_parent, &c, 1) == 1) {
      }
    }
    std::_Exit(0);
  }

  pid_t child_ = -1;
  int hold_ = -1;
};

struct DeadHostCase {
  std::string name;
  int dead;
  // Healthy items from a server that keeps its connections, then from one that hangs up
  // on each 50 ms after answering.
  int kept_alive;
  int hanging_up;
  std::chrono::milliseconds dead_limit;
  // How long the healthy servers take to answer: long enough that the dead hosts' time
  // runs out while healthy transfers still open connections.
  std::chrono::milliseconds answer_delay;
};

class DeadHostInFront : public testing::TestWithParam<DeadHostCase> {};

// The dead hosts' sockets are closed as their transfers time out while connecting, and
// healthy transfers opened after that get the same numbers.
TEST_P(DeadHostInFront, CostsOnlyItsOwnItems) {
  const DeadHostCase& c = GetParam();
  SaturatedListener dead;
  if (!dead.full()) GTEST_SKIP() << "this system answers every connection attempt";
  const HealthyServers healthy(c.answer_delay);
  const auto driver = make_driver();
  for (int round = 0; round < 2; ++round) {
    std::vector<Hop> hops;
    for (int i = 0; i < c.dead; ++i) hops.push_back(get("http://127.0.0.1:" + dead.port() + "/", c.dead_limit));
    for (int i = 0; i < c.kept_alive; ++i) hops.push_back(get(healthy.keeping_url, never_reached));
    for (int i = 0; i < c.hanging_up; ++i) hops.push_back(get(healthy.hanging_up_url, never_reached));
    const auto answers = run_in_lanes(driver, std::move(hops));
    for (int i = 0; i < c.dead; ++i) {
      EXPECT_EQ(answers[i].status, 0) << "round " << round;
      EXPECT_TRUE(answers[i].timed_out) << "round " << round;
    }
    for (std::size_t i = c.dead; i < answers.size(); ++i) {
      EXPECT_EQ(answers[i].status, 200) << "round " << round << ", item " << i << ": " << answers[i].failure;
      EXPECT_EQ(answers[i].body, "ok") << "round " << round << ", item " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Items, DeadHostInFront,
                         testing::Values(DeadHostCase{"before_healthy_items", 8, 16, 0, 1500ms, 0ms},
                                         DeadHostCase{"among_servers_that_hang_up", 2, 8, 8, 300ms, 200ms}),
                         [](const auto& info) { return info.param.name; });

struct WatchFailureCase {
  std::string name;
  // Which of the driver's watch requests fails: the new socket's, or a later change of
  // what it waits for.
  int failing_call;
};

class WatchFailure : public testing::TestWithParam<WatchFailureCase> {};

TEST_P(WatchFailure, FailsThatTransferAndNotTheClient) {
  ReplayServer server;
  server.on("GET", "/", Reply{200, {}, "ok"});
  auto calls = std::make_shared<std::atomic<int>>(0);
  const auto driver = make_driver([calls, failing = GetParam().failing_call](curl_socket_t) {
    if (++*calls == failing) throw std::runtime_error("no room for another watch");
  });

  const HttpResponse failed = run_one(driver, get(server.base_url() + "/", never_reached));
  EXPECT_EQ(failed.status, 0);
  EXPECT_FALSE(failed.timed_out);
  EXPECT_EQ(failed.failure, "the event loop could not watch the connection");

  const HttpResponse later = run_one(driver, get(server.base_url() + "/", never_reached));
  EXPECT_EQ(later.status, 200) << later.failure;
  EXPECT_EQ(later.body, "ok");
}

INSTANTIATE_TEST_SUITE_P(Calls, WatchFailure,
                         testing::Values(WatchFailureCase{"new_socket", 1}, WatchFailureCase{"changed_wait", 2}),
                         [](const auto& info) { return info.param.name; });

std::size_t thread_count() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "%s\n", what);
  std::_Exit(1);
}

asio::awaitable<void> sleep_for(std::chrono::milliseconds delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(asio::use_awaitable);
}

// A transfer to a name the resolver never answers that times out, or that its caller
// gives up on first; none when it was given up.
asio::awaitable<std::optional<HttpResponse>> ask_stuck_name(std::shared_ptr<CurlDriver> driver, bool give_up) {
  using namespace asio::experimental::awaitable_operators;
  Hop hop = get("http://stuck.quorvel.test/", give_up ? never_reached : 1000ms);
  if (!give_up) co_return co_await driver->perform(std::move(hop));
  auto first = co_await (driver->perform(std::move(hop)) || sleep_for(300ms));
  if (first.index() == 0) co_return std::get<0>(std::move(first));
  co_return std::nullopt;
}

// In a child process whose resolver never answers: each round's stuck transfer ends on
// time while a healthy transfer and a timer on the same loop go on, and the lookup threads
// left behind end once the resolver answers.
void stuck_names_leave_the_loop_free(bool give_up) {
  try {
    SilentResolver resolver;
    ReplayServer server;
    server.on("GET", "/", Reply{200, {}, "ok"});
    const auto driver = make_driver();
    require(run_one(driver, get(server.base_url() + "/", never_reached)).status == 200, "no warm-up");
    const std::size_t threads_before = thread_count();
    for (int round = 0; round < 3; ++round) {
      auto stuck = asio::co_spawn(test_loop(), ask_stuck_name(driver, give_up), asio::use_future);
      if (round == 0) require(resolver.wait_for_query(20), "the lookup never reached the resolver");
      auto timer = asio::co_spawn(test_loop(), sleep_for(1500ms), asio::use_future);
      require(run_one(driver, get(server.base_url() + "/", never_reached)).status == 200,
              "a healthy transfer failed beside the stuck one");
      require(stuck.wait_for(never_reached) == std::future_status::ready, "the loop waited for the stuck lookup");
      require(timer.wait_for(never_reached) == std::future_status::ready, "a timer on the loop was held up");
      const auto answer = stuck.get();
      require(give_up ? !answer : answer && answer->status == 0 && answer->timed_out, "the stuck transfer's answer");
    }
    resolver.answer();
    const auto deadline = std::chrono::steady_clock::now() + never_reached;
    while (thread_count() > threads_before && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    require(thread_count() <= threads_before, "lookup threads outlived the resolver's answer");
  } catch (const std::exception& e) {
    require(false, e.what());
  }
  std::_Exit(0);
}

struct StuckNameCase {
  std::string name;
  bool give_up;
};

class StuckName : public testing::TestWithParam<StuckNameCase> {};

TEST_P(StuckName, NeverHoldsUpTheLoop) {
  if (!can_isolate_resolver()) {
    GTEST_SKIP() << "this machine does not let a process set up a resolver of its own (private network and "
                    "mount namespaces, a bind mount over /etc/resolv.conf: needs root)";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(stuck_names_leave_the_loop_free(GetParam().give_up), testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Endings, StuckName,
                         testing::Values(StuckNameCase{"timed_out", false}, StuckNameCase{"given_up", true}),
                         [](const auto& info) { return info.param.name; });

// A name with two addresses, as round-robin DNS in front of a load-balanced site gives it:
// the first (127.0.0.1, which the system's address sorting puts first) drops every
// connection attempt, the second (127.0.0.2) answers on the same port.
constexpr const char* two_address_name = "http://two.quorvel.test:";

void give_the_name_two_addresses() {
  enter_private_mounts();
  replace_etc_file("/etc/hosts", "127.0.0.1 two.quorvel.test\n127.0.0.2 two.quorvel.test\n");
}

// Each round's transfers give up the first address when its half of their limit has
// passed, and must then reach the second before the limit itself.
void every_round_reaches_the_second_address() {
  try {
    give_the_name_two_addresses();
    SaturatedListener dead;
    if (!dead.full()) std::_Exit(0);
    const auto port = static_cast<unsigned short>(std::stoi(dead.port()));
    // It hangs up after each answer, so that every round connects afresh.
    CountingServer second(response_head(200, {{"Content-Length", "2"}}) + "ok", {}, 0ms, "127.0.0.2", port);
    const auto driver = make_driver();
    for (int round = 0; round < 2; ++round) {
      std::vector<Hop> hops;
      for (int item = 0; item < 4; ++item) hops.push_back(get(two_address_name + dead.port() + "/", 10s));
      for (const auto& answer : run_in_lanes(driver, std::move(hops))) {
        require(answer.status == 200, answer.timed_out ? "an item timed out at the first address" : "an item failed");
      }
    }
  } catch (const std::exception& e) {
    require(false, e.what());
  }
  std::_Exit(0);
}

TEST(NameWithADeadAddress, IsReachedAtTheNextAddress) {
  if (!can_set_up_in_child(give_the_name_two_addresses)) {
    GTEST_SKIP() << "this machine does not let a process have a hosts file of its own (a private mount namespace "
                    "and a bind mount over /etc/hosts: needs root)";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(every_round_reaches_the_second_address(), testing::ExitedWithCode(0), "");
}

}  // namespace
