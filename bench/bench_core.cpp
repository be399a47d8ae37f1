// The benchmarks' loopback server process, headless core and website configuration.
#include "bench_core.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/file.hpp"
#include "replay_server.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::exit(1);
}

// For a system call that failed: its name and errno's text.
[[noreturn]] void fail_call(const char* call) {
  std::perror(call);
  std::exit(1);
}

std::filesystem::path temp_dir() {
  char pattern[] = "/tmp/quorvel-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) fail_call("mkdtemp");
  return pattern;
}

}  // namespace

bool is_server_mode(int argc, char** argv) { return argc == 3 && std::strcmp(argv[1], "--serve") == 0; }

int serve_main(char** argv) {
  // Blocked before the server's thread starts, so that only sigwait below sees SIGTERM.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  ReplayServer server;
  const std::chrono::milliseconds delay(std::atoi(argv[2]));
  server.on("GET", "/site", Reply{200, {{"Content-Type", "text/html"}}, "<!doctype html><title>up</title>", delay});
  std::printf("port %u\n", static_cast<unsigned>(server.port()));
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}

ServerProcess::ServerProcess(std::chrono::milliseconds delay) {
  int out[2];
  if (pipe(out) != 0) fail_call("pipe");
  const std::string delay_ms = std::to_string(delay.count());
  pid_ = fork();
  if (pid_ < 0) fail_call("fork");
  if (pid_ == 0) {
    // The server must not outlive a benchmark that crashes.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    // The program's own path rather than /proc/self/exe: under valgrind, executing the link
    // itself would start valgrind's tool instead of this program.
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) < 0) _exit(126);
    char serve[] = "--serve";
    char* args[] = {self, serve, const_cast<char*>(delay_ms.c_str()), nullptr};
    execv(self, args);
    _exit(127);
  }
  close(out[1]);
  FILE* lines = fdopen(out[0], "r");
  unsigned port = 0;
  if (lines == nullptr || std::fscanf(lines, "port %u", &port) != 1) fail("the replay server did not start");
  std::fclose(lines);
  port_ = static_cast<unsigned short>(port);
}

ServerProcess::~ServerProcess() {
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

std::string ServerProcess::site_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/site"; }

HeadlessCore::HeadlessCore() : dir(temp_dir()) {}

HeadlessCore::~HeadlessCore() { std::filesystem::remove_all(dir); }

void write_websites(const std::filesystem::path& dir, const std::string& url, int items, std::uint64_t interval_secs) {
  Config config;
  config.interval_secs = interval_secs;
  for (int i = 0; i < items; ++i) {
    Service service{"site " + std::to_string(i), "", "http", std::nullopt, {}};
    service.settings["url"] = url + "?n=" + std::to_string(i);
    config.service.push_back(std::move(service));
  }
  if (!write_config(dir, config)) fail("the benchmark's configuration could not be written");
}
