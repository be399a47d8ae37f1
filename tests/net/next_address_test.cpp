// Every connection a transfer makes to a name whose first address never answers reaches
// the next address within the transfer's limit: its first connection, and the fresh one
// curl makes to send a request again once a kept connection turned out closed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <ostream>
#include <string>
#include <vector>

#include "counting_server.hpp"
#include "driver_lanes.hpp"
#include "private_etc.hpp"
#include "saturated_listener.hpp"

using namespace std::chrono_literals;

namespace {

// A name with two addresses, as round-robin DNS in front of a load-balanced site gives it:
// the first (127.0.0.1, which the system's address sorting puts first) drops every
// connection attempt, the second (127.0.0.2) answers on the same port.
constexpr const char* two_address_name = "http://two.quorvel.test:";

void give_the_name_two_addresses() {
  enter_private_mounts();
  replace_etc_file("/etc/hosts", "127.0.0.1 two.quorvel.test\n127.0.0.2 two.quorvel.test\n");
}

struct SecondAddressCase {
  std::string name;
  // How the second address's server hangs up on a connection: after each answer, so that
  // every round connects afresh; or as the next round's request arrives on it, so that
  // curl sends each round's request on a kept connection first and then connects afresh.
  HangUp hang_up;
  int items;
};

// Each connection a transfer makes gives up the first address when its half of the time
// left has passed, and must then reach the second before the limit itself.
void every_round_reaches_the_second_address(const SecondAddressCase& c) {
  try {
    give_the_name_two_addresses();
    SaturatedListener dead;
    if (!dead.full()) std::_Exit(0);
    const auto port = static_cast<unsigned short>(std::stoi(dead.port()));
    CountingServer second(response_head(200, {{"Content-Length", "2"}}) + "ok", {}, c.hang_up, 0ms, "127.0.0.2", port);
    const auto driver = make_driver();
    for (int round = 0; round < 3; ++round) {
      std::vector<Hop> hops;
      for (int item = 0; item < c.items; ++item) hops.push_back(get(two_address_name + dead.port() + "/", 10s));
      for (const auto& answer : run_in_lanes(driver, std::move(hops))) {
        require(answer.status == 200, answer.timed_out ? "an item timed out at the first address" : "an item failed");
      }
    }
  } catch (const std::exception& e) {
    require(false, e.what());
  }
  std::_Exit(0);
}

void PrintTo(const SecondAddressCase& c, std::ostream* out) { *out << c.name; }

class NameWithADeadAddress : public testing::TestWithParam<SecondAddressCase> {};

TEST_P(NameWithADeadAddress, IsReachedAtTheNextAddressOnEveryConnection) {
  if (!can_set_up_in_child(give_the_name_two_addresses)) {
    GTEST_SKIP() << "this machine does not let a process have a hosts file of its own (a private mount namespace "
                    "and a bind mount over /etc/hosts: needs root)";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(every_round_reaches_the_second_address(GetParam()), testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Servers, NameWithADeadAddress,
                         testing::Values(SecondAddressCase{"fresh_connections", HangUp::after_reply, 4},
                                         SecondAddressCase{"kept_connection_dies_on_reuse", HangUp::on_next_request, 1},
                                         SecondAddressCase{"kept_connections_die_on_reuse", HangUp::on_next_request,
                                                           4}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
