// The test host with the desktop's keyring: a Secret Service that holds its reply, as one
// whose password prompt the user has left open, holds up only the command that asked it.
// It runs on a session bus of the test's own.
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "common/json.hpp"
#include "eventually.hpp"
#include "host_process.hpp"
#include "replay_server.hpp"

namespace {

constexpr const char* bus_daemon = "/usr/bin/dbus-daemon";

class HeldKeyring : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(bus_daemon)) GTEST_SKIP() << "no dbus-daemon to start a session bus with";
    bus_ = std::make_unique<ChildProcess>(bus_daemon,
                                          std::vector<std::string>{"--session", "--nofork", "--print-address"});
    const std::string address = bus_->next_line();
    ASSERT_FALSE(address.empty()) << "the session bus did not start";
    // The service and the host started below find the bus here.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    keyring_ = std::make_unique<ChildProcess>(QUORVEL_HELD_SECRET_SERVICE, std::vector<std::string>{});
    ASSERT_EQ(keyring_->next_line(), "ready");
    char pattern[] = "/tmp/quorvel-held-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    host_ = std::make_unique<Host>(dir_, std::vector<std::string>{"--secrets", "secret-service"});
    ASSERT_EQ(host_->first_line().rfind("listening on http://127.0.0.1:", 0), 0u) << host_->first_line();
  }
  void TearDown() override {
    host_.reset();
    keyring_.reset();
    bus_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  Answer invoke(const std::string& command, const std::string& args = "{}") {
    return request("POST", host_->base() + "/invoke/" + command, args);
  }

  std::unique_ptr<ChildProcess> bus_;
  std::unique_ptr<ChildProcess> keyring_;
  std::filesystem::path dir_;
  std::unique_ptr<Host> host_;
};

TEST_F(HeldKeyring, HoldsUpOnlyTheCommandThatAskedIt) {
  ReplayServer site;
  site.on("GET", "/up", Reply{200, {}, ""});
  const ordered_json config = {
      {"interval_secs", 3600},
      {"account", {{{"id", "gh-1"}, {"name", "Work"}, {"kind", "github"}}}},
      {"project", {{{"id", "p1"}, {"name", "Web"}}}},
      {"service", {{{"name", "Up"}, {"project", "p1"}, {"kind", "http"}, {"url", site.base_url() + "/up"}}}},
  };
  ASSERT_TRUE(eventually([&] {
    return request("GET", host_->base() + "/tray").body != R"({"icon":"normal","tooltip":"quorvel","title":null})";
  })) << "the first cycle never ended";
  ASSERT_EQ(invoke("save_config", to_compact_json(ordered_json{{"config", config}})).body, "null");

  auto stored =
      std::async(std::launch::async, [&] { return invoke("set_token", R"({"account":"gh-1","token":"t"})"); });
  ASSERT_EQ(keyring_->next_line(), "held");

  // Every other command and page answers, and a refresh gives its cycle.
  EventStream events(host_->port());
  EXPECT_EQ(invoke("get_statuses").status, 200);
  EXPECT_EQ(request("GET", host_->base() + "/tray").status, 200);
  EXPECT_EQ(invoke("get_config").status, 200);
  ASSERT_EQ(invoke("refresh").body, "null");
  const json cycle = json::parse(events.next_statuses());
  ASSERT_EQ(cycle.size(), 1u);
  EXPECT_EQ(cycle[0]["level"], "ok");
  EXPECT_EQ(stored.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  // Then the keyring answers, and the command that asked replies its failure.
  keyring_->send_signal(SIGUSR1);
  const Answer refused = stored.get();
  EXPECT_EQ(refused.status, 400);
  EXPECT_NE(refused.body.find("the keyring refused after holding the call"), std::string::npos) << refused.body;
}

}  // namespace
