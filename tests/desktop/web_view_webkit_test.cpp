// The page's bridge in a real web view: the embedded page and its bridge script, the
// dispatcher, under Xvfb and with no keyring daemon. Replies that come long after their
// messages, from an update server and a keyring that answer slowly and from the main loop,
// reach their calls in the page. WebKit retires the script context a message arrives in
// after 10 seconds without use; replies that waited past that, several in a row, once
// ended the program.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app_harness.hpp"
#include "commands/dispatch.hpp"
#include "common/json.hpp"
#include "page_scripts.hpp"
#include "platform/linux/web_view_webkit.hpp"
#include "replay_server.hpp"
#include "signing.hpp"

namespace {

using namespace std::chrono_literals;

// Past the 10 seconds after which WebKit retires the context of an unused message.
constexpr auto slow_answer = 14s;

struct NoOpener final : UrlOpener {
  Status open(const std::string&) override { return done(); }
};

class PageBridge : public testing::Test {
 protected:
  void SetUp() override {
    const json manifest = {{"version", "0.2.0"},
                           {"notes", "Faster checks"},
                           {"platforms", {{"linux-x86_64", {{"url", server_.base_url() + "/p"}, {"signature", "s"}}}}}};
    server_.on("GET", "/latest.json", Reply{200, {}, manifest.dump(), slow_answer});
    auto& updates = harness_.updates;
    updates.settings = UpdateSettings{server_.base_url() + "/latest.json", key_.pubkey, "0.1.0", "linux-x86_64"};
    updates.replaceable = [](const std::filesystem::path&) { return done(); };

    page_ = std::make_unique<WebKitPage>([this](const std::string& command, const std::string& args,
                                                BridgeResponder respond) { core_(command, args, std::move(respond)); },
                                         opener_);
    page_->when_loaded([this] { loaded_ = true; });
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window_), page_->widget());
    gtk_widget_show_all(window_);
    ASSERT_TRUE(loop_until([this] { return loaded_; })) << "the page did not load";
  }

  void TearDown() override {
    gtk_widget_destroy(window_);
    page_.reset();
  }

  // The page's own first commands, as it starts, go to the dispatcher; a test may put
  // another core in its place for the messages it sends.
  CommandHandler core_ = [this](const std::string& command, const std::string& args, BridgeResponder respond) {
    dispatch_command(harness_.app, command, std::string_view(args), std::move(respond));
  };
  TempDir keys_;
  TestKey key_ = make_key(keys_.path(), "updates");
  ReplayServer server_;
  AppHarness harness_;
  NoOpener opener_;
  std::unique_ptr<WebKitPage> page_;
  GtkWidget* window_ = nullptr;
  bool loaded_ = false;
};

// Commands of the tests' own, "late-…", which the core answers itself from the main loop,
// as late as the slow ones and all at once, with the command's name.
constexpr std::string_view late_prefix = "late-";

void answer_late(const std::string& command, BridgeResponder respond) {
  struct Late {
    BridgeResponder respond;
    std::string name;
  };
  auto* late = new Late{std::move(respond), to_compact_json(json(command))};
  g_timeout_add(
      std::chrono::milliseconds(slow_answer).count(),
      [](gpointer data) -> gboolean {
        const std::unique_ptr<Late> late(static_cast<Late*>(data));
        late->respond(late->name);
        return G_SOURCE_REMOVE;
      },
      late);
}

// Each round sends its messages together and waits for every answer, so its replies come
// long after their messages, one round after another. The keyring holds the account's
// read for as long as the update server takes; the late commands carry a message as large
// as a saved configuration. An unknown command is answered at once, with an error, never
// with silence.
TEST_F(PageBridge, SlowRepliesReachTheirCallsRoundAfterRound) {
  core_ = [this](const std::string& command, const std::string& args, BridgeResponder respond) {
    if (command.starts_with(late_prefix)) return answer_late(command, std::move(respond));
    dispatch_command(harness_.app, command, std::string_view(args), std::move(respond));
  };
  const std::string round = R"(
    const settle = (call) => call.then((ok) => ({ ok }), (error) => ({ error }));
    const bridge = window.__quorvel;
    const service = (i) => ({ name: `Service ${i}`, project: "p", kind: "tcp", host: `host-${i}.example`, port: `${i}` });
    const config = { interval_secs: 60, service: Array.from({ length: 200 }, (_, i) => service(i)) };
    const late = Array.from({ length: 10 }, (_, i) => bridge.invoke(`late-${i}`, { config }));
    const answers = await Promise.all([
      settle(bridge.invoke("has_token", { account: "held" })),
      settle(bridge.invoke("check_update")),
      settle(bridge.invoke("no_such_command")),
      settle(bridge.invoke("has_token", { account: "held" })),
      settle(bridge.invoke("check_update")),
      settle(bridge.open("https://example.com/")),
      ...late.map(settle),
    ]);
    return JSON.stringify(answers);)";
  const std::string token = R"({"ok":false})";
  const std::string update = R"({"ok":{"current":"0.1.0","available":{"version":"0.2.0","notes":"Faster checks"}}})";
  std::string expected = "[" + token + "," + update + R"(,{"error":"command no_such_command not found"},)" + token +
                         "," + update + R"(,{"ok":null})";
  for (int i = 0; i < 10; ++i) expected += R"(,{"ok":"late-)" + std::to_string(i) + R"("})";
  expected += "]";
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE("round " + std::to_string(n));
    harness_.credentials.hold("held", {KeyringCall::read});
    std::thread keyring([this] {
      harness_.credentials.wait_for_held();
      std::this_thread::sleep_for(slow_answer);
      harness_.credentials.release();
    });
    const auto answers = run_in_page(page_->widget(), round);
    keyring.join();
    ASSERT_TRUE(answers) << "no answer to every message";
    EXPECT_EQ(*answers, expected);
  }
  // The page's own check, sent as it started, shows its answer.
  const auto text = run_in_page(page_->widget(), "return document.body.innerText;");
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("quorvel 0.2.0 is out"), std::string::npos) << *text;
}

// Only a message the script never sends is refused in the message's own reply, which
// rejects with the reason; the script turns that into its call's rejection.
TEST_F(PageBridge, ARefusedMessageRejectsWithTheReason) {
  const auto refusal = run_in_page(page_->widget(), R"(
    const sent = window.webkit.messageHandlers.quorvel.postMessage({ type: "invoke", command: "refresh" });
    return await sent.then(() => "answered", (refused) => refused.message);)");
  EXPECT_EQ(refusal, "the message names no call");
}

}  // namespace

int main(int argc, char** argv) {
  tune_page_engine();
  gtk_init(&argc, &argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
