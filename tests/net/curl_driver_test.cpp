// One host that never answers costs only its own transfers: the sockets curl lets go of
// without a word, a watch the event loop cannot set, and transfers that end while their
// name is still being looked up must leave every other transfer on the loop unharmed; and
// a socket that gets a closed one's number is watched for its own transfer.
#include "net/curl_driver.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include "counting_server.hpp"
#include "driver_lanes.hpp"
#include "replay_server.hpp"
#include "saturated_listener.hpp"
#include "silent_resolver.hpp"

using namespace std::chrono_literals;

namespace {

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
    const auto first_end = urls.find('\n');
    const auto second_end = urls.find('\n', first_end + 1);
    keeping_url = urls.substr(0, first_end);
    hanging_up_url = urls.substr(first_end + 1, second_end - first_end - 1);
    closing_on_reuse_url = urls.substr(second_end + 1);
  }
  ~HealthyServers() {
    ::close(hold_);
    ::waitpid(child_, nullptr, 0);
  }
  HealthyServers(const HealthyServers&) = delete;
  HealthyServers& operator=(const HealthyServers&) = delete;

  // One keeps its connections; one hangs up on each 50 ms after answering; one answers a
  // connection's first request and hangs up as the next arrives.
  std::string keeping_url;
  std::string hanging_up_url;
  std::string closing_on_reuse_url;

 private:
  // Serves until the parent closes its end of the pipe (or ends).
  [[noreturn]] static void serve(std::chrono::milliseconds answer_delay, int to_parent, int from_parent) {
    {
      ReplayServer keeping;
      keeping.on("GET", "/", Reply{200, {}, "ok", answer_delay});
      CountingServer hanging_up(response_head(200, {{"Content-Length", "2"}}) + "ok", answer_delay, HangUp::after_reply,
                                50ms);
      CountingServer closing_on_reuse(response_head(200, {{"Content-Length", "2"}}) + "ok", answer_delay,
                                      HangUp::on_next_request);
      const std::string urls = keeping.base_url() + "/\n" + hanging_up.url() + "\n" + closing_on_reuse.url();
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

// A kept connection that the server closed as the next request arrived is given up, and
// curl sends the request again on a new socket, which the kernel gives the closed socket's
// number. That socket is watched as any other: the request is answered; and a watch that
// cannot be set for it fails the transfer that opened it, not the one beside it. The
// servers answer after 100 ms, so that no answer is waiting whenever curl looks on its
// own: only a watch on the socket wakes it in time.
TEST(ReusedSocketNumber, IsWatchedForTheTransferThatOpenedIt) {
  const HealthyServers servers(100ms);
  // Kept on the driver's loop; the test reads and sets it between rounds only.
  struct Numbers {
    std::map<curl_socket_t, ino_t> sockets;
    bool reused = false;
    bool refuse_reused = false;
  };
  const auto numbers = std::make_shared<Numbers>();
  const auto driver = make_driver([numbers](curl_socket_t socket) {
    struct stat status {};
    if (::fstat(socket, &status) != 0) throw std::runtime_error("no such socket");
    const auto [known, first] = numbers->sockets.try_emplace(socket, status.st_ino);
    if (first || known->second == status.st_ino) return;
    known->second = status.st_ino;
    numbers->reused = true;
    if (std::exchange(numbers->refuse_reused, false)) throw std::runtime_error("no room for another watch");
  });
  const auto round = [&] {
    std::vector<Hop> hops;
    hops.push_back(get(servers.closing_on_reuse_url, never_reached));
    hops.push_back(get(servers.keeping_url, never_reached));
    return run_in_lanes(driver, std::move(hops));
  };

  // Another thread of the process (a server accepting) can take the closed number first:
  // the rounds go on until the kernel has handed it to the retry.
  for (int tries = 0; tries < 20 && !numbers->reused; ++tries)
    for (const auto& answer : round()) ASSERT_EQ(answer.status, 200) << answer.failure;
  ASSERT_TRUE(numbers->reused) << "the retried request's socket never had a closed one's number";

  numbers->refuse_reused = true;
  auto refused = round();
  for (int tries = 0; tries < 20 && numbers->refuse_reused; ++tries) {
    for (const auto& answer : refused) EXPECT_EQ(answer.status, 200) << answer.failure;
    refused = round();
  }
  ASSERT_FALSE(numbers->refuse_reused) << "no retried socket had a closed one's number";
  EXPECT_EQ(refused[0].status, 0);
  EXPECT_EQ(refused[0].failure, "the event loop could not watch the connection");
  EXPECT_EQ(refused[1].status, 200) << refused[1].failure;
  for (const auto& answer : round()) EXPECT_EQ(answer.status, 200) << answer.failure;
}

std::size_t thread_count() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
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
    // Judged on the reading that ended the wait: another count taken after it may include
    // a short-lived thread of the test's own servers.
    const auto deadline = std::chrono::steady_clock::now() + never_reached;
    std::size_t threads = thread_count();
    while (threads > threads_before && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
      threads = thread_count();
    }
    require(threads <= threads_before, "lookup threads outlived the resolver's answer");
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

}  // namespace
