// Starts the test host on a throw-away configuration folder and drives it over HTTP the
// way the page's end-to-end tests do.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include "closed_port.hpp"
#include "common/json.hpp"
#include "eventually.hpp"
#include "fixtures.hpp"
#include "host_process.hpp"
#include "replay_server.hpp"

namespace {

using asio::ip::tcp;

class HostEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quorvel-host-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    host_ = std::make_unique<Host>(dir_);
    ASSERT_EQ(host_->first_line().rfind("listening on http://127.0.0.1:", 0), 0u) << host_->first_line();
  }
  void TearDown() override {
    host_.reset();
    std::filesystem::remove_all(dir_);
  }
  Answer invoke(const std::string& command, const std::string& args = "{}") {
    return request("POST", host_->base() + "/invoke/" + command, args);
  }

  std::filesystem::path dir_;
  std::unique_ptr<Host> host_;
};

TEST_F(HostEndToEnd, CommandsAnswerJsonOrErrorText) {
  const std::string too_long_id = "Attribute 'user' is longer than platform limit of 513 chars";
  const struct {
    std::string command, args;
    long status;
    std::string body;
  } cases[] = {
      {"get_config", "{}", 200,
       R"x({"interval_secs":60,"notifications":true,"account":[],"project":[],"service":[]})x"},
      {"Refresh", "{}", 400, "command Refresh not found"},
      {"has_token", "{}", 400,
       "invalid args `account` for command `has_token`: command has_token missing required key account"},
      {"has_token", R"({"account":"gh-1"})", 200, "false"},
      {"set_token", R"({"account":"gh-1","token":"  secret \n"})", 200, "null"},
      {"has_token", R"({"account":"gh-1"})", 200, "true"},
      {"add_account", R"({"account":{"id":"gh-1","name":"Work","kind":"github"},"token":"first"})", 200, "null"},
      {"set_token", R"({"account":"gh-1","token":"  secret \n"})", 200, "null"},
      {"has_token", R"({"account":"gh-1"})", 200, "true"},
      {"list_remote", R"({"account":"gh-2"})", 400, "that account no longer exists"},
      {"has_token", R"({"account":")" + std::string(514, 'x') + R"("})", 400, too_long_id},
      {"set_token", R"({"account":")" + std::string(514, 'x') + R"(","token":"t"})", 400, too_long_id},
      {"has_token", R"({"account":")" + std::string(513, 'x') + R"("})", 200, "false"},
  };
  for (const auto& c : cases) {
    const Answer answer = invoke(c.command, c.args);
    EXPECT_EQ(answer.status, c.status) << c.command;
    EXPECT_EQ(answer.body, c.body) << c.command;
    EXPECT_EQ(answer.content_type.rfind(c.status == 200 ? "application/json" : "text/plain", 0), 0u);
  }
}

// What a request written by hand gets back, up to the host's closing of the connection.
std::string raw_exchange(unsigned short port, const std::string& request_text) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  asio::write(socket, asio::buffer(request_text));
  std::string reply;
  asio::error_code end;
  asio::read(socket, asio::dynamic_buffer(reply), end);
  return reply;
}

// The exact bytes on the wire: outside tests may read them with any client.
TEST_F(HostEndToEnd, RepliesCarryTheirLengthAndCloseTheConnection) {
  EXPECT_EQ(raw_exchange(host_->port(), "GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n"
            "Cache-Control: no-store\r\nConnection: close\r\n\r\nnot found");
  EXPECT_EQ(raw_exchange(host_->port(), "POST /invoke/nope HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}"),
            "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 22\r\n"
            "Cache-Control: no-store\r\nConnection: close\r\n\r\ncommand nope not found");
  for (const char* malformed : {"GET / HTTP/1.1\r\nContent-Length: many\r\n\r\n", "GET /\r\n\r\n",
                                "POST /invoke/x HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n"}) {
    EXPECT_EQ(raw_exchange(host_->port(), malformed),
              "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 11\r\n"
              "Cache-Control: no-store\r\nConnection: close\r\n\r\nbad request")
        << malformed;
  }
}

TEST_F(HostEndToEnd, ASavedConfigurationIsCheckedAndPublished) {
  ReplayServer site;
  site.on("GET", "/up", Reply{200, {}, ""});
  site.on("GET", "/down", Reply{503, {}, ""});
  // Before the first cycle ends the tray shows what start-up gave it; wait for that cycle
  // so the saved configuration's cycle is not the first (which never notifies).
  ASSERT_TRUE(eventually([&] {
    return request("GET", host_->base() + "/tray").body != R"({"icon":"normal","tooltip":"quorvel","title":null})";
  })) << "the first cycle never ended";
  EventStream events(host_->port());
  EXPECT_EQ(request("GET", host_->base() + "/notifications").body, "[]");

  const ordered_json config = {
      {"interval_secs", 3600},
      {"project", {{{"id", "p1"}, {"name", "Web"}}}},
      {"service",
       {{{"name", "Down"}, {"project", "p1"}, {"kind", "http"}, {"url", site.base_url() + "/down"}},
        {{"name", "Up"}, {"project", "p1"}, {"kind", "http"}, {"url", site.base_url() + "/up"}}}},
  };
  ASSERT_EQ(invoke("save_config", to_compact_json(ordered_json{{"config", config}})).body, "null");

  const std::string statuses = events.next_statuses();
  const json list = json::parse(statuses);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["name"], "Down");
  EXPECT_EQ(list[0]["level"], "fail");
  EXPECT_EQ(list[0]["project"], "Web");
  EXPECT_EQ(list[1]["level"], "ok");
  EXPECT_EQ(invoke("get_statuses").body, statuses);
  EXPECT_EQ(request("GET", host_->base() + "/tray").body,
            R"({"icon":"failing","tooltip":"quorvel: 1 failing, 0 warning","title":"1"})");

  // A refresh checks again at once; the second failing cycle announces the failure, which
  // the first cycle after start would not.
  ASSERT_EQ(invoke("refresh").body, "null");
  events.next_statuses();
  const json shown = json::parse(request("GET", host_->base() + "/notifications").body);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["title"], "Down is failing");
  EXPECT_EQ(shown[0]["body"].get<std::string>().rfind("Web \u00b7 503 \u00b7 ", 0), 0u) << shown.dump();
}

// A script may store an account's token before it saves the account: the account's item
// then sends it.
TEST_F(HostEndToEnd, ATokenStoredBeforeItsAccountIsSavedReachesTheItem) {
  ReplayServer api;
  const std::string runs_path = "/github/repos/o/r/actions/runs";
  api.on("GET", runs_path, Reply{200, {}, read_fixture("github/workflow_runs.json")});
  Host host(dir_, {"--api-base", api.base_url()});
  ASSERT_EQ(host.first_line().rfind("listening on http://127.0.0.1:", 0), 0u) << host.first_line();
  EventStream events(host.port());
  const auto invoke_there = [&](const std::string& command, const std::string& args) {
    return request("POST", host.base() + "/invoke/" + command, args);
  };
  ASSERT_EQ(invoke_there("set_token", R"({"account":"gh-1","token":" secret "})").body, "null");
  const ordered_json config = {
      {"interval_secs", 3600},
      {"account", {{{"id", "gh-1"}, {"name", "Work"}, {"kind", "github"}}}},
      {"project", {{{"id", "p1"}, {"name", "CI"}}}},
      {"service", {{{"name", "Build"}, {"project", "p1"}, {"kind", "github"}, {"account", "gh-1"}, {"repo", "o/r"}}}},
  };
  ASSERT_EQ(invoke_there("save_config", to_compact_json(ordered_json{{"config", config}})).body, "null");
  ASSERT_TRUE(eventually([&] {
    const json list = json::parse(events.next_statuses());
    return list.size() == 1 && list[0]["level"] == "ok";
  }));
  const auto sent = api.requests_to(runs_path);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().header("Authorization"), "Bearer secret");
}

// An account id longer than the keyring takes: the removal writes the file without the
// account and its item, then replies the keyring's refusal alone and wakes nobody. The next
// cycle is the refresh's, which reads a file written meanwhile by hand.
TEST_F(HostEndToEnd, RemovingAnAccountWhoseIdTheKeyringRefusesRepliesItsTextAndWakesNobody) {
  ReplayServer site;
  site.on("GET", "/up", Reply{200, {}, ""});
  ASSERT_TRUE(eventually([&] {
    return request("GET", host_->base() + "/tray").body != R"({"icon":"normal","tooltip":"quorvel","title":null})";
  })) << "the first cycle never ended";
  EventStream events(host_->port());
  const std::string long_id(514, 'x');
  const ordered_json config = {
      {"interval_secs", 3600},
      {"account", {{{"id", long_id}, {"name", "Work"}, {"kind", "github"}}}},
      {"project", {{{"id", "p1"}, {"name", "CI"}}}},
      {"service", {{{"name", "Build"}, {"project", "p1"}, {"kind", "github"}, {"account", long_id}, {"repo", "o/r"}}}},
  };
  ASSERT_EQ(invoke("save_config", to_compact_json(ordered_json{{"config", config}})).body, "null");
  ASSERT_EQ(json::parse(events.next_statuses()).size(), 1u);

  const Answer removed = invoke("remove_account", to_compact_json(ordered_json{{"id", long_id}}));
  EXPECT_EQ(removed.status, 400);
  EXPECT_EQ(removed.body, "Attribute 'user' is longer than platform limit of 513 chars");
  EXPECT_EQ(
      invoke("get_config").body,
      R"({"interval_secs":3600,"notifications":true,"account":[],"project":[{"id":"p1","name":"CI"}],"service":[]})");

  std::ofstream(dir_ / "services.toml") << "interval_secs = 3600\n\n[[service]]\nname = \"Marker\"\nproject = \"p1\"\n"
                                        << "kind = \"http\"\nurl = \"" << site.base_url() << "/up\"\n";
  ASSERT_EQ(invoke("refresh").body, "null");
  const json list = json::parse(events.next_statuses());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["name"], "Marker");
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A manifest offering `version`, with a package for every platform the host may run on.
std::string manifest_of(const std::string& version, const std::string& base) {
  json platforms = json::object();
  for (const char* arch : {"x86_64", "aarch64", "i686", "armv7", "riscv64"}) {
    platforms[std::string("linux-") + arch] = {{"url", base + "/quorvel-" + version}, {"signature", "c2lnbmF0dXJl"}};
  }
  return json{{"version", version}, {"notes", "Faster checks"}, {"platforms", platforms}}.dump();
}

// The update commands of the host against an update server of the test's: the replies the
// page gets, and the lines the host writes to standard error, one for each failure.
TEST_F(HostEndToEnd, UpdateCommandsReplyAndWriteOneLinePerFailure) {
  ReplayServer updates;
  ClosedPort dead;
  const std::string served = updates.base_url() + "/latest.json";
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(dead.number()) + "/latest.json";
  const struct {
    const char* what;
    std::string endpoint;
    std::string manifest;  // served at the endpoint; none when empty
    std::string command;
    long status;
    std::string body;
    std::string written;  // the host's standard error, or its beginning when it ends in "…"
  } cases[] = {
      {"newer version", served, manifest_of("9.9.9", updates.base_url()), "check_update", 200,
       R"({"current":"0.1.0","available":{"version":"9.9.9","notes":"Faster checks"}})", ""},
      {"same version", served, manifest_of("0.1.0", updates.base_url()), "check_update", 200,
       R"({"current":"0.1.0","available":null})", ""},
      {"dead update server", nowhere, "", "check_update", 400, "Couldn't check for updates right now.",
       "update check failed: cannot fetch the manifest: …"},
      {"install, nothing newer", served, manifest_of("0.1.0", updates.base_url()), "install_update", 400,
       "There is no update to install.", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.manifest.empty()) updates.on("GET", "/latest.json", json_reply(c.manifest));
    const auto written_to = dir_ / "stderr.txt";
    host_.reset();
    host_ = std::make_unique<Host>(dir_, std::vector<std::string>{"--update-endpoint", c.endpoint}, written_to);
    const Answer answer = invoke(c.command);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.body);
    const std::string written = read_text(written_to);
    if (c.written.ends_with("…")) {
      const auto start = c.written.substr(0, c.written.size() - std::string("…").size());
      EXPECT_EQ(written.substr(0, start.size()), start) << written;
      EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
      EXPECT_TRUE(written.ends_with("\n")) << written;
    } else {
      EXPECT_EQ(written, c.written);
    }
  }
}

}  // namespace
