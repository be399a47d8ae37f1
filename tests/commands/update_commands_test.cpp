#include "commands/update_commands.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>
#include <asio/thread_pool.hpp>

#include "app_harness.hpp"
#include "closed_port.hpp"
#include "common/json.hpp"
#include "eventually.hpp"
#include "recording_log.hpp"
#include "replay_server.hpp"
#include "run_awaitable.hpp"
#include "signing.hpp"
#include "test_loop.hpp"

namespace {

constexpr const char* check_failed = "Couldn't check for updates right now.";
constexpr const char* install_failed = "The update couldn't be installed. Try again in a moment.";
constexpr const char* malformed_key = "bm90IGEga2V5Cg==";  // "not a key"
constexpr const char* old_program = "#!/bin/sh\necho old\n";
// The new version records, beside itself, whether the exit clean-up had run before it
// started, its ignored signals and its arguments. (The shell clears its blocked signals
// itself, so only the ignored ones show what it inherited.)
constexpr const char* new_program = R"(#!/bin/sh
dir=$(dirname "$0")
{ [ -e "$dir/cleaned" ] && echo cleaned; grep SigIgn /proc/$$/status; printf '%s\n' "$@"; } > "$dir/out.tmp"
mv "$dir/out.tmp" "$dir/argv.txt"
)";

template <class Outcome>
std::string error_text(const Outcome& outcome) {
  return outcome.ok() ? "no error" : outcome.error();
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The shell as a started program can see it: each hand-over step leaves a file of its
// name in the program's folder.
struct MarkingShell final : HandOver {
  explicit MarkingShell(std::filesystem::path dir) : dir(std::move(dir)) {}
  void exit_cleanup() override { write_file(dir / "cleaned", ""); }
  void restore() override { write_file(dir / "restored", ""); }
  std::filesystem::path dir;
};

class Updates : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    shared_keys = new TempDir;
    shared_signer = new TestKey(make_key(shared_keys->path(), "signer"));
  }
  static void TearDownTestSuite() {
    delete shared_signer;
    delete shared_keys;
  }

  void SetUp() override {
    write_file(program(), old_program);
    std::filesystem::permissions(program(), std::filesystem::perms(0750));
  }

  std::filesystem::path program() const { return dir_.path() / "quorvel"; }

  // The Base64 signature of `bytes` by the test key.
  std::string signature_of(const std::string& bytes) {
    const auto file = packages_.path() / "package";
    write_file(file, bytes);
    return sign(*shared_signer, file, "timestamp:1 file:quorvel");
  }

  // Serves a manifest offering `version` (notes as given, absent when omitted) with the
  // package /quorvel-<version> and its `signature` for `platform`; `offer` serves the package.
  void publish(const std::string& version, const std::optional<json>& notes = std::nullopt,
               const std::string& signature = "", const std::string& platform = "linux-x86_64",
               ReplyFault fault = ReplyFault::none) {
    json manifest = {{"version", version},
                     {"pub_date", "2025-01-01T00:00:00Z"},
                     {"platforms", {{platform, {{"url", package_url(version)}, {"signature", signature}}}}}};
    if (notes) manifest["notes"] = *notes;
    server_.on("GET", "/latest.json", Reply{200, {}, manifest.dump(), {}, fault});
  }
  std::string url(const std::string& path) const { return server_.base_url() + path; }
  std::string package_url(const std::string& version) { return url("/quorvel-" + version); }
  void offer(const std::string& version, const std::string& bytes) {
    server_.on("GET", "/quorvel-" + version, Reply{200, {}, bytes});
  }
  std::size_t manifest_requests() const { return server_.requests_to("/latest.json").size(); }
  // A manifest address on 127.0.0.1 where nothing listens.
  std::string closed_port_url() const {
    return "http://127.0.0.1:" + std::to_string(closed_.number()) + "/latest.json";
  }

  void hold(const std::string& version) {
    context_.found.update = Update{version, std::nullopt, package_url(version), "sig"};
  }
  std::optional<std::string> held_version() const {
    return context_.found.update ? std::optional(context_.found.update->version) : std::nullopt;
  }

  static inline TempDir* shared_keys = nullptr;
  static inline TestKey* shared_signer = nullptr;
  TempDir dir_;
  TempDir packages_;
  ReplayServer server_;
  ClosedPort closed_;
  MarkingShell shell_{dir_.path()};
  UpdateContext context_{UpdateSettings{url("/latest.json"), shared_signer->pubkey, "0.1.0", "linux-x86_64"},
                         RunningProgram{program(), {"quorvel", "--flag", "two words", "$HOME;touch injected"}}, shell_};
};

TEST_F(Updates, CheckRepliesTheNewerVersionAndKeepsItOrEmptiesTheSlot) {
  struct Case {
    const char* version;
    std::optional<json> notes;
    const char* platform;
    const char* reply;
  };
  const Case cases[] = {
      {"0.2.0", json("Faster checks"), "linux-x86_64",
       R"({"current":"0.1.0","available":{"version":"0.2.0","notes":"Faster checks"}})"},
      {"0.2.0", json(nullptr), "linux-x86_64", R"({"current":"0.1.0","available":{"version":"0.2.0","notes":null}})"},
      {"0.2.0", std::nullopt, "linux-x86_64", R"({"current":"0.1.0","available":{"version":"0.2.0","notes":null}})"},
      {"0.1.1-rc.1", json(""), "linux-x86_64",
       R"({"current":"0.1.0","available":{"version":"0.1.1-rc.1","notes":""}})"},
      {"0.1.0", json("Same"), "linux-x86_64", R"({"current":"0.1.0","available":null})"},
      {"0.0.9", std::nullopt, "linux-x86_64", R"({"current":"0.1.0","available":null})"},
      // Not newer: a missing package for this platform does not matter.
      {"0.1.0", std::nullopt, "windows-x86_64", R"({"current":"0.1.0","available":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    publish(c.version, c.notes, "sig", c.platform);
    hold("9.9.9");
    const auto reply = run_awaitable(check_update_command(context_));
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(*reply, c.reply);
    const auto available = parse_strict(*reply)->at("available");
    EXPECT_EQ(held_version(),
              available.is_null() ? std::nullopt : std::optional(available["version"].get<std::string>()));
  }
}

TEST_F(Updates, FailedCheckWritesTheReasonAndKeepsTheEarlierUpdate) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string line;  // the standard-error line, or its beginning when it ends in "…"
  };
  const Case cases[] = {
      {"unreachable", [&] { context_.settings.endpoint = closed_port_url(); },
       "update check failed: cannot fetch the manifest: …"},
      {"manifest 404",
       [&] {
         server_.on("GET", "/latest.json", Reply{404, {}, "nope"});
       },
       "update check failed: Manifest request failed with status: 404 Not Found\n"},
      {"not JSON",
       [&] {
         server_.on("GET", "/latest.json", Reply{200, {}, "<html>"});
       },
       "update check failed: the manifest is not readable: …"},
      {"version twice",
       [&] {
         server_.on("GET", "/latest.json", Reply{200, {}, R"({"version":"0.2.0","version":"0.3.0"})"});
       },
       "update check failed: the manifest is not readable: …"},
      {"bad version", [&] { publish("0.2"); },
       "update check failed: the manifest's version \"0.2\" is not a semantic version\n"},
      {"no package here", [&] { publish("0.2.0", std::nullopt, "sig", "darwin-aarch64"); },
       "update check failed: the manifest has no package for linux-x86_64\n"},
      // A whole manifest, but the connection closes before the length the head promised.
      {"manifest cut short", [&] { publish("0.2.0", std::nullopt, "sig", "linux-x86_64", ReplyFault::cut); },
       "update check failed: the manifest download was incomplete: …"},
      {"manifest without its last chunk",
       [&] { publish("0.2.0", std::nullopt, "sig", "linux-x86_64", ReplyFault::unfinished_chunks); },
       "update check failed: the manifest download was incomplete: …"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    context_.settings.endpoint = url("/latest.json");
    context_.settings.pubkey = shared_signer->pubkey;
    c.arrange();
    hold("0.5.0");
    testing::internal::CaptureStderr();
    const auto reply = run_awaitable(check_update_command(context_));
    const auto written = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), check_failed);
    if (c.line.ends_with("…")) {
      const auto start = c.line.substr(0, c.line.size() - std::string("…").size());
      EXPECT_EQ(written.substr(0, start.size()), start) << written;
      EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
    } else {
      EXPECT_EQ(written, c.line);
    }
    EXPECT_EQ(held_version(), "0.5.0");
  }
}

TEST_F(Updates, InstallWithNothingNewerChecksOnceAndSaysSoQuietly) {
  publish("0.1.0");
  testing::internal::CaptureStderr();
  const auto reply = run_awaitable(install_update_command(context_, test_loop()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "There is no update to install.");
  EXPECT_EQ(manifest_requests(), 1u);
}

TEST_F(Updates, InstallWithAnEmptySlotAndNoServerIsACheckFailure) {
  context_.settings.endpoint = closed_port_url();
  testing::internal::CaptureStderr();
  const auto reply = run_awaitable(install_update_command(context_, test_loop()));
  const auto written = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(written.starts_with("update check failed: cannot fetch the manifest: ")) << written;
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), check_failed);
}

// A build made without a key checks like any other; a key that is given but does not read,
// or no manifest address, means no updater can be made: each check fails, with its line.
TEST_F(Updates, CheckAnswersTheSameWithOrWithoutAKeyAndFailsWithoutAnUpdater) {
  publish("0.2.0", json("Faster checks"), "sig");
  const std::string found = R"({"current":"0.1.0","available":{"version":"0.2.0","notes":"Faster checks"}})";
  const struct {
    const char* what;
    std::string endpoint;
    std::string pubkey;
    std::string version;
    std::string reply;    // or the error text
    std::string written;  // at each check
  } cases[] = {
      {"with a key", url("/latest.json"), shared_signer->pubkey, "0.1.0", found, ""},
      {"built without a key", url("/latest.json"), "", "0.1.0", found, ""},
      {"malformed key", url("/latest.json"), malformed_key, "0.1.0", check_failed,
       "update check failed: the update key is not a minisign public key\n"},
      {"no manifest address", "", shared_signer->pubkey, "0.1.0", check_failed,
       "update check failed: this build has no update manifest address\n"},
      {"running version unreadable", url("/latest.json"), shared_signer->pubkey, "0.1", check_failed,
       "update check failed: the running version \"0.1\" is not a semantic version\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UpdateContext context{UpdateSettings{c.endpoint, c.pubkey, c.version, "linux-x86_64"}, context_.program, shell_};
    context.found.update = Update{"0.1.5", std::nullopt, package_url("0.1.5"), "sig"};
    for (int round = 0; round < 2; ++round) {
      testing::internal::CaptureStderr();
      const auto reply = run_awaitable(check_update_command(context));
      EXPECT_EQ(testing::internal::GetCapturedStderr(), c.written);
      EXPECT_EQ(reply.ok() ? *reply : reply.error(), c.reply);
    }
    // A failed check leaves the slot as it was; one that got through replaces it.
    EXPECT_EQ(context.found.update ? context.found.update->version : "none", c.written.empty() ? "0.2.0" : "0.1.5");
  }
}

// A build without a key finds the update, but has nothing to verify a package against:
// the install fails with its line before anything is downloaded, and the slot is emptied.
TEST_F(Updates, ABuildWithoutAKeyOffersTheUpdateButNeverInstallsIt) {
  publish("0.2.0", std::nullopt, signature_of(new_program));
  offer("0.2.0", new_program);
  RecordingLog log;
  UpdateContext context{UpdateSettings{url("/latest.json"), "", "0.1.0", "linux-x86_64"},
                        context_.program,
                        shell_,
                        can_write_beside,
                        {},
                        log};
  const std::vector<std::string> no_key = {
      "update install failed: this build has no update key to verify the package with"};
  const struct {
    const char* what;
    bool checked_first;
  } cases[] = {{"after a check", true}, {"with an empty slot", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.checked_first) {
      const auto check = run_awaitable(check_update_command(context));
      ASSERT_TRUE(check.ok()) << check.error();
      EXPECT_EQ(*check, R"({"current":"0.1.0","available":{"version":"0.2.0","notes":null}})");
    }
    const auto install = run_awaitable(install_update_command(context, test_loop()));
    EXPECT_EQ(error_text(install), install_failed);
    EXPECT_EQ(log.take(), no_key);
    EXPECT_FALSE(context.found.update.has_value());
  }
  EXPECT_EQ(manifest_requests(), 2u);
  EXPECT_TRUE(server_.requests_to("/quorvel-0.2.0").empty());
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"quorvel"});
  EXPECT_EQ(read_file(program()), old_program);
}

// The page checks at start, every six hours and at each opening after a failure: every
// failed check writes its line, the same failure again as much as a new one, and a check
// that gets through writes nothing.
TEST_F(Updates, EveryFailedCheckWritesItsLine) {
  RecordingLog log;
  UpdateContext context{context_.settings, context_.program, shell_, can_write_beside, {}, log};
  const std::string bad_key = "update check failed: the update key is not a minisign public key";
  const std::string not_found = "update check failed: Manifest request failed with status: 404 Not Found";
  const auto manifest_gone = [&] { server_.on("GET", "/latest.json", Reply{404, {}, "nope"}); };
  const auto unchanged = [] {};
  const std::string up_to_date = R"({"current":"0.1.0","available":null})";
  const struct {
    const char* what;
    std::function<void()> arrange;
    std::string reply;  // or the error text
    std::vector<std::string> logged;
  } steps[] = {
      {"malformed key", [&] { context.settings.pubkey = malformed_key; }, check_failed, {bad_key}},
      {"still malformed", unchanged, check_failed, {bad_key}},
      {"manifest gone",
       [&] {
         context.settings.pubkey = shared_signer->pubkey;
         manifest_gone();
       },
       check_failed,
       {not_found}},
      {"still gone", unchanged, check_failed, {not_found}},
      {"nothing newer", [&] { publish("0.1.0"); }, up_to_date, {}},
      {"gone again", manifest_gone, check_failed, {not_found}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.arrange();
    const auto reply = run_awaitable(check_update_command(context));
    EXPECT_EQ(log.take(), step.logged);
    EXPECT_EQ(reply.ok() ? *reply : reply.error(), step.reply);
  }
}

// Each failure leaves the program folder as it was: nothing downloaded is written there
// unless it verified, and the exit clean-up never runs (it would end the test run).
TEST_F(Updates, FailedInstallWritesTheReasonAndLeavesTheProgramAlone) {
  const std::string package = new_program;
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string line;
  };
  const Case cases[] = {
      {"package 404", [&] { publish("0.2.0", std::nullopt, signature_of(package)); },
       "update install failed: Download request failed with status: 404 Not Found\n"},
      {"package 500",
       [&] {
         publish("0.2.0", std::nullopt, signature_of(package));
         server_.on("GET", "/quorvel-0.2.0", Reply{500, {}, package});
       },
       "update install failed: Download request failed with status: 500 Internal Server Error\n"},
      {"signature of another package",
       [&] {
         publish("0.2.0", std::nullopt, signature_of("#!/bin/sh\necho other\n"));
         offer("0.2.0", package);
       },
       "update install failed: the package's signature does not verify\n"},
      {"tampered trusted comment",
       [&] {
         publish("0.2.0", std::nullopt, with_trusted_comment(signature_of(package), "timestamp:9 file:evil"));
         offer("0.2.0", package);
       },
       "update install failed: the signature's trusted comment does not verify\n"},
      {"no signature",
       [&] {
         publish("0.2.0", std::nullopt, "");
         offer("0.2.0", package);
       },
       "update install failed: the signature is not a minisign signature\n"},
      {"package cut short",
       [&] {
         publish("0.2.0", std::nullopt, signature_of(package));
         server_.on("GET", "/quorvel-0.2.0", Reply{200, {}, package.substr(0, 20), {}, ReplyFault::cut});
       },
       "update install failed: the package download was incomplete: transfer closed with 16 bytes remaining "
       "to read\n"},
      {"package without its last chunk",
       [&] {
         publish("0.2.0", std::nullopt, signature_of(package));
         server_.on("GET", "/quorvel-0.2.0", Reply{200, {}, package.substr(0, 20), {}, ReplyFault::unfinished_chunks});
       },
       "update install failed: the package download was incomplete: transfer closed with outstanding read "
       "data remaining\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server_.on("GET", "/quorvel-0.2.0", Reply{404, {}, ""});
    c.arrange();
    testing::internal::CaptureStderr();
    const auto reply = run_awaitable(install_update_command(context_, test_loop()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), install_failed);
    EXPECT_FALSE(context_.found.update.has_value());
    EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"quorvel"});
    EXPECT_EQ(read_file(program()), old_program);
  }
  const auto downloads = server_.requests_to("/quorvel-0.2.0");
  ASSERT_FALSE(downloads.empty());
  EXPECT_EQ(downloads.back().header("Accept"), "application/octet-stream");
  EXPECT_EQ(downloads.back().header("User-Agent"), "quorvel-updater/0.1.0");
}

// A server that stops sending ends a check or a download after the stall limit (two
// seconds here, a minute in the program) with the reason said, instead of after the day
// the client allows a transfer.
TEST_F(Updates, AServerThatStopsSendingEndsTheCheckOrTheDownload) {
  using namespace std::chrono_literals;
  context_.settings.stall_limit = 2s;
  const std::string package = new_program;
  const std::string stopped = "the update server stopped answering while ";
  const struct {
    const char* what;
    std::function<void()> arrange;
    bool install;
    std::string line;
  } cases[] = {
      {"manifest never answered",
       [&] {
         server_.on("GET", "/latest.json", Reply{200, {}, "{}", 0ms, ReplyFault::silent});
       },
       false, "update check failed: " + stopped + "fetching the manifest: nothing came for 2 s\n"},
      {"manifest head, then nothing", [&] { publish("0.2.0", std::nullopt, "sig", "linux-x86_64", ReplyFault::stall); },
       false, "update check failed: " + stopped + "fetching the manifest: nothing came for 2 s\n"},
      {"package stops half way",
       [&] {
         publish("0.2.0", std::nullopt, signature_of(package));
         server_.on("GET", "/quorvel-0.2.0", Reply{200, {}, package.substr(0, 1), 0ms, ReplyFault::stall});
       },
       true, "update install failed: " + stopped + "downloading the package: nothing came for 2 s\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    testing::internal::CaptureStderr();
    const std::string failure = c.install ? error_text(run_awaitable(install_update_command(context_, test_loop())))
                                          : error_text(run_awaitable(check_update_command(context_)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(failure, c.install ? install_failed : check_failed);
  }
  EXPECT_EQ(read_file(program()), old_program);
}

// A server that sends slowly but keeps sending is waited for, long past the stall limit:
// the manifest offers its update, and the package arrives whole, to be refused only for
// its signature.
TEST_F(Updates, AServerThatKeepsSendingSlowlyIsWaitedFor) {
  using namespace std::chrono_literals;
  context_.settings.stall_limit = 2s;
  const std::string package = new_program;
  publish("0.2.0", json("Faster checks"), signature_of("#!/bin/sh\necho other\n"), "linux-x86_64", ReplyFault::trickle);
  server_.on("GET", "/quorvel-0.2.0", Reply{200, {}, package, 0ms, ReplyFault::trickle});

  const auto check = run_awaitable(check_update_command(context_));
  ASSERT_TRUE(check.ok()) << check.error();
  EXPECT_EQ(*check, R"({"current":"0.1.0","available":{"version":"0.2.0","notes":"Faster checks"}})");
  testing::internal::CaptureStderr();
  const auto install = run_awaitable(install_update_command(context_, test_loop()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "update install failed: the package's signature does not verify\n");
  ASSERT_FALSE(install.ok());
  EXPECT_EQ(read_file(program()), old_program);
}

// The install ends the process, so it runs in a forked child (EXPECT_EXIT); the server
// and the folders stay with this process. The child first blocks every signal and
// ignores SIGPIPE, as a runtime that keeps signals away from its workers would: the new
// program must not inherit that.
void keep_signals_away() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

TEST_F(Updates, InstallReplacesTheProgramAndStartsItWithTheSameArguments) {
  publish("0.2.0", json("Faster checks"), signature_of(new_program));
  offer("0.2.0", new_program);
  ASSERT_TRUE(run_awaitable(check_update_command(context_)).ok());

  EXPECT_EXIT(
      {
        keep_signals_away();
        // The child has none of the parent's threads: it needs a blocking pool of its own.
        asio::thread_pool own(1);
        const auto reply = run_awaitable(install_update_command(context_, own.get_executor()));
        std::fprintf(stderr, "install returned: %s\n", reply.ok() ? "no error" : reply.error().c_str());
        std::_Exit(1);
      },
      testing::ExitedWithCode(0), "");

  const auto argv_file = dir_.path() / "argv.txt";
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(argv_file); })) << "the new program never ran";
  std::vector<std::string> lines;
  std::istringstream out(read_file(argv_file));
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "cleaned");
  // No standard signal ignored, SIGPIPE included (the C library keeps its two internal
  // signals, 32 and 33, ignored in every program it spawns).
  EXPECT_EQ(std::stoull(lines[1].substr(lines[1].find('\t') + 1), nullptr, 16) & 0x7fffffffu, 0u) << lines[1];
  EXPECT_EQ(std::vector(lines.begin() + 2, lines.end()),
            (std::vector<std::string>{"--flag", "two words", "$HOME;touch injected"}));
  EXPECT_EQ(read_file(program()), new_program);
  EXPECT_EQ(std::filesystem::status(program()).permissions(), std::filesystem::perms(0750));
  EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"argv.txt", "cleaned", "quorvel"}));
  // The update that check_update found was installed without fetching the manifest again.
  EXPECT_EQ(manifest_requests(), 1u);
  EXPECT_EQ(server_.requests_to("/quorvel-0.2.0").size(), 1u);
}

// Root may write anywhere, so the children give up their privileges first.
void drop_root() {
  if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(2);
}

// An installation the user cannot replace (a system-wide or package manager's folder) is
// offered nothing, so the page never shows an install that would always fail.
TEST_F(Updates, CheckInAFolderThatCannotBeWrittenOffersNothing) {
  publish("0.2.0", std::nullopt, signature_of(new_program));
  std::filesystem::permissions(dir_.path(), std::filesystem::perms(0555));

  EXPECT_EXIT(
      {
        drop_root();
        hold("0.1.5");
        const auto reply = run_awaitable(check_update_command(context_));
        const bool as_told = reply.ok() && *reply == R"({"current":"0.1.0","available":null})" &&
                             !context_.found.update && manifest_requests() == 0;
        std::_Exit(as_told ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^$");
  std::filesystem::permissions(dir_.path(), std::filesystem::perms(0700));
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"quorvel"});
}

// No package is served: an install that went ahead anyway fails instead of ending the run.
// Nothing failed, so nothing is written; the key is still read first, and a key that does
// not read fails the check as anywhere else.
TEST_F(Updates, AnInstallationThatCannotBeReplacedIsNeverOffered) {
  publish("0.2.0", json("Faster checks"), signature_of(new_program));
  std::vector<std::filesystem::path> probed;
  context_.replaceable = [&](const std::filesystem::path& program) -> Status {
    probed.push_back(program);
    return error("cannot write beside " + program.string() + ": Read-only file system");
  };

  hold("0.1.5");
  testing::internal::CaptureStderr();
  const auto check = run_awaitable(check_update_command(context_));
  const auto install = run_awaitable(install_update_command(context_, test_loop()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(check.ok()) << check.error();
  EXPECT_EQ(*check, R"({"current":"0.1.0","available":null})");
  EXPECT_FALSE(context_.found.update.has_value());
  ASSERT_FALSE(install.ok());
  EXPECT_EQ(install.error(), "There is no update to install.");
  EXPECT_EQ(probed, (std::vector<std::filesystem::path>{program(), program()}));

  context_.settings.pubkey = malformed_key;
  testing::internal::CaptureStderr();
  const auto unread = run_awaitable(check_update_command(context_));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "update check failed: the update key is not a minisign public key\n");
  EXPECT_EQ(error_text(unread), check_failed);

  EXPECT_EQ(manifest_requests(), 0u);
  EXPECT_TRUE(server_.requests_to("/quorvel-0.2.0").empty());
  EXPECT_EQ(read_file(program()), old_program);
}

// The folder became read-only after the check that found the update.
TEST_F(Updates, InstallIntoAFolderThatCannotBeWrittenFails) {
  publish("0.2.0", std::nullopt, signature_of(new_program));
  offer("0.2.0", new_program);
  ASSERT_TRUE(run_awaitable(check_update_command(context_)).ok());
  std::filesystem::permissions(dir_.path(), std::filesystem::perms(0555));

  EXPECT_EXIT(
      {
        keep_signals_away();
        // The child has none of the parent's threads: it needs a blocking pool of its own.
        asio::thread_pool own(1);
        drop_root();
        const auto reply = run_awaitable(install_update_command(context_, own.get_executor()));
        const bool as_told = !reply.ok() && reply.error() == install_failed &&
                             names_in(dir_.path()) == std::vector<std::string>{"quorvel"};
        std::_Exit(as_told ? 0 : 1);
      },
      testing::ExitedWithCode(0),
      "^update install failed: cannot write the update beside .*/quorvel: Permission denied\n$");
  std::filesystem::permissions(dir_.path(), std::filesystem::perms(0700));
  EXPECT_EQ(read_file(program()), old_program);
}

// The new version is put in place but cannot start (its interpreter is missing): the
// shell steps back in at once, so the tray icon is there again when the page shows the
// error on the Updates screen.
TEST_F(Updates, FailedHandOverBringsTheTrayBackAndRepliesTheError) {
  const std::string broken = "#!/nonexistent/sh\n";
  publish("0.2.0", std::nullopt, signature_of(broken));
  offer("0.2.0", broken);
  RecordingDesktop desktop;
  UpdateContext context{context_.settings, context_.program, desktop};

  testing::internal::CaptureStderr();
  const auto reply = run_awaitable(install_update_command(context, test_loop()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "update install failed: cannot start " + program().string() + ": No such file or directory\n");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), install_failed);
  EXPECT_EQ(desktop.handovers, (std::vector<std::string>{"exit clean-up", "restore"}));
  EXPECT_TRUE(desktop.tray_shown);
}

}  // namespace
