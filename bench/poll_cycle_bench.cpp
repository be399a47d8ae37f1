// One poll cycle of 200 website items against a loopback server (a process of its own)
// that answers each GET after 50 ms, next to its anchor: a plain libcurl multi loop doing
// the same 200 GETs eight at a time. Both run in this process, in turns, so every ratio
// comes from one run on one (shared, loaded) machine. The cycle is the program's own:
// the poller task started as the program starts it, driven by the `refresh` command.
// CPU time is this process's only (getrusage), the server's is not in it.
//   poll_cycle_bench [REPETITIONS]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "bench_core.hpp"
#include "commands/config_commands.hpp"
#include "poller/poller.hpp"

namespace {

constexpr int items = 200;
constexpr int at_a_time = 8;
constexpr auto reply_delay = std::chrono::milliseconds(50);
constexpr double bound_ms = (items + at_a_time - 1) / at_a_time * static_cast<double>(reply_delay.count());

struct Sample {
  double wall_ms = 0;
  double cpu_ms = 0;
};

double cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

template <class Work>
Sample measure(Work work) {
  const double cpu_start = cpu_ms();
  const auto start = std::chrono::steady_clock::now();
  work();
  return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
          cpu_ms() - cpu_start};
}

size_t keep_body(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// The anchor: the GETs through one multi handle (kept between runs, as the client keeps
// its own), `at_a_time` transfers at once, nothing else. Gives the number of 200 replies.
int plain_curl_gets(CURLM* multi, const std::vector<std::string>& urls) {
  std::vector<std::string> bodies(urls.size());
  std::size_t next = 0;
  int active = 0;
  int ok = 0;
  const auto add_next = [&] {
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, urls[next].c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, keep_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &bodies[next]);
    curl_multi_add_handle(multi, easy);
    ++next;
    ++active;
  };
  while (next < urls.size() && active < at_a_time) add_next();
  while (active > 0) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      long status = 0;
      curl_easy_getinfo(message->easy_handle, CURLINFO_RESPONSE_CODE, &status);
      ok += message->data.result == CURLE_OK && status == 200 ? 1 : 0;
      curl_multi_remove_handle(multi, message->easy_handle);
      curl_easy_cleanup(message->easy_handle);
      --active;
      if (next < urls.size()) add_next();
    }
    if (active > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  return ok;
}

// One cycle as the page's refresh button starts it; gives the number of ok statuses.
int refreshed_cycle(HeadlessCore& core) {
  const int seen = core.desktop.cycles;
  (void)refresh_command(core.shared);
  core.desktop.cycles.wait(seen);
  const auto statuses = core.shared.latest();
  return static_cast<int>(
      std::count_if(statuses.begin(), statuses.end(), [](const ServiceStatus& s) { return s.level == Level::ok; }));
}

// The smallest and the median value of one field.
std::pair<double, double> min_median(std::vector<Sample> runs, double Sample::*field) {
  std::sort(runs.begin(), runs.end(), [field](const Sample& a, const Sample& b) { return a.*field < b.*field; });
  return {runs.front().*field, runs[runs.size() / 2].*field};
}

void report(const char* name, const std::vector<Sample>& runs, const std::vector<Sample>& anchor) {
  const auto [wall_min, wall] = min_median(runs, &Sample::wall_ms);
  const auto [cpu_min, cpu] = min_median(runs, &Sample::cpu_ms);
  const double anchor_wall = min_median(anchor, &Sample::wall_ms).second;
  const double anchor_cpu = min_median(anchor, &Sample::cpu_ms).second;
  std::printf(
      "%-13s wall min %5.0f median %5.0f ms (x%.3f bound, x%.3f anchor)  "
      "CPU min %5.1f median %5.1f ms, %5.1f us/check (x%.3f anchor)\n",
      name, wall_min, wall, wall / bound_ms, wall / anchor_wall, cpu_min, cpu, cpu * 1e3 / items, cpu / anchor_cpu);
}

}  // namespace

int main(int argc, char** argv) {
  if (is_server_mode(argc, argv)) return serve_main(argv);
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

  ServerProcess server(reply_delay);
  std::vector<std::string> urls;
  for (int i = 0; i < items; ++i) urls.push_back(server.site_url() + "?n=" + std::to_string(i));

  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURLM* multi = curl_multi_init();
  HeadlessCore core;
  write_websites(core.dir, server.site_url(), items, 300);
  start_poller(core.app);
  core.desktop.cycles.wait(0);  // The first cycle, at start, warms connections up.
  plain_curl_gets(multi, urls);

  std::vector<Sample> anchor;
  std::vector<Sample> cycle;
  int anchor_ok = 0;
  int cycle_ok = 0;
  for (int i = 0; i < repetitions; ++i) {
    anchor.push_back(measure([&] { anchor_ok = plain_curl_gets(multi, urls); }));
    cycle.push_back(measure([&] { cycle_ok = refreshed_cycle(core); }));
  }
  std::printf("%d GETs answered after %lld ms, %d at a time; bound %.0f ms; %d repetitions (ok: anchor %d, cycle %d)\n",
              items, static_cast<long long>(reply_delay.count()), at_a_time, bound_ms, repetitions, anchor_ok,
              cycle_ok);
  report("libcurl multi", anchor, anchor);
  report("poll cycle", cycle, anchor);
  curl_multi_cleanup(multi);
  return anchor_ok == items && cycle_ok == items ? 0 : 1;
}
