// The web process of the program's own web view across trips through the settings
// screens: the embedded page and the real dispatcher, a project "App" with a website item
// "Home" on a local server, and a cycle interval of an hour, so no cycle runs during the
// trips. A trip presses Settings, the project, its item, then Back three times to the
// status list, each with a real pointer click (XTest) at the button's centre: the page's
// press handling follows pointer events, which a script's click() would skip.
//
// At each count of trips the web process's memory is read once it has stopped changing,
// again after the script engine has collected all its garbage, and again after the web
// process has done what it does under critical memory pressure (caches dropped, the
// allocators' free pages given back): what grows then is kept by the page or the engine. The anchor,
// read first in the same X server and session bus, is a bare web view window
// (bare_webview.cpp) with the same engine settings; growth is printed as a share of it.
//
// Run by hand under its own X server and session bus (settings_trips.sh does that):
//   settings_trips BARE_WEBVIEW [TRIPS...]   (default: 20 200)
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_harness.hpp"
#include "commands/dispatch.hpp"
#include "common/json.hpp"
#include "config/file.hpp"
#include "page_scripts.hpp"
#include "platform/linux/web_view_webkit.hpp"
#include "pointer_xtest.hpp"
#include "poller/poller.hpp"
#include "replay_server.hpp"
#include "web_process_memory.hpp"

namespace {

using namespace std::chrono_literals;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "settings_trips: %s\n", what.c_str());
  std::exit(1);
}

void loop_for(std::chrono::steady_clock::duration span) {
  loop_until([] { return false; }, span);
}

// Samples the process each second until five samples in a row lie within 256 KiB of each
// other, for at most two minutes; the last sample.
ProcessMemory settled(pid_t pid) {
  std::vector<long> samples;
  ProcessMemory memory;
  for (int second = 0; second < 120; ++second) {
    loop_for(1s);
    auto now = memory_of(pid);
    if (!now) fail("the web process has gone");
    memory = *now;
    samples.push_back(memory.pss_kib);
    if (samples.size() < 5) continue;
    const auto [low, high] = std::minmax_element(samples.end() - 5, samples.end());
    if (*high - *low <= 256) return memory;
  }
  std::printf("  (memory still changing after two minutes)\n");
  return memory;
}

// Runs the body of an async function in the page; the text it resolves to.
std::string script_text(GtkWidget* view, const std::string& body) {
  auto text = run_in_page(view, body);
  if (!text) fail("a script in the page did not finish");
  return *text;
}

// One step of a trip: once `heading` shows (when given), the button whose name is `name`
// (or starts with it) is pressed, or only awaited.
struct Step {
  std::optional<std::string> heading;
  std::string name;
  bool prefix = false;
  bool press = true;
};

const std::vector<Step> trip_steps{
    {std::nullopt, "Settings"},
    {std::nullopt, "App", true},
    {std::nullopt, "Home", true},
    {"Home", "Back"},
    {"App", "Back"},
    {"Settings", "Back"},
    {std::nullopt, "Refresh", false, false},
};

// The centre of the step's button, "x,y" in the view's pixels, once it has stayed put for
// an animation frame and is what a pointer there would hit: a button still moving in would
// be missed.
std::string centre_script(const Step& step) {
  const json heading = step.heading ? json(*step.heading) : json(nullptr);
  return "const heading = " + to_compact_json(heading) + ", name = " + to_compact_json(json(step.name)) +
         ", prefix = " + (step.prefix ? "true" : "false") + ";" + R"(
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const named = (el) => (el.getAttribute("aria-label") ?? el.textContent).trim();
    const fits = (text) => (prefix ? text.startsWith(name) : text === name);
    const shown = () =>
      heading === null || [...document.querySelectorAll("h1, h2, [role=heading]")].some((h) => h.textContent.trim() === heading);
    const deadline = performance.now() + 30000;
    let last = "";
    while (performance.now() < deadline) {
      await frame();
      const button = shown() && [...document.querySelectorAll("button, [role=button]")].find((b) => fits(named(b)));
      if (!button) { last = ""; continue; }
      const box = button.getBoundingClientRect();
      const x = Math.round(box.x + box.width / 2), y = Math.round(box.y + box.height / 2);
      const centre = `${x},${y}`;
      if (centre === last && document.elementFromPoint(x, y)?.closest("button, [role=button]") === button) return centre;
      last = centre;
    }
    return "missing";)";
}

void trips(GtkWidget* view, int count) {
  for (int trip = 0; trip < count; ++trip) {
    for (const Step& step : trip_steps) {
      const std::string centre = script_text(view, centre_script(step));
      int x = 0;
      int y = 0;
      if (std::sscanf(centre.c_str(), "%d,%d", &x, &y) != 2) fail("no button " + step.name + ": " + centre);
      if (step.press) click_at(view, x, y);
    }
  }
}

struct NoOpener final : UrlOpener {
  Status open(const std::string&) override { return done(); }
};

// The program's page over the real dispatcher, in a window of the popover's size.
struct Program {
  Program() {
    site.on("GET", "/ok", Reply{200, {}, "ok"});
    Config config;
    config.interval_secs = 3600;
    config.notifications = false;
    config.project = {Project{"project-app00001", "App"}};
    config.service = {
        Service{"Home", "project-app00001", "http", std::nullopt, {{"url", json(site.base_url() + "/ok")}}}};
    if (!write_config(harness.app.config_dir, config)) fail("the configuration was not written");
    // The status list the page reads as it starts is the first cycle's; the next is an
    // hour away.
    start_poller(harness.app);
    if (!harness.desktop.wait_for_events(1)) fail("the first cycle did not end");

    page = std::make_unique<WebKitPage>(
        [this](const std::string& command, const std::string& args, BridgeResponder respond) {
          dispatch_command(harness.app, command, std::string_view(args), std::move(respond));
        },
        opener);
    bool loaded = false;
    page->when_loaded([&loaded] { loaded = true; });
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 360, 480);
    gtk_container_add(GTK_CONTAINER(window), page->widget());
    gtk_widget_show_all(window);
    if (!loop_until([&loaded] { return loaded; })) fail("the page did not load");
    // The view starts its web process as it is made, before a program can name extensions
    // for it: the page is loaded again in a new one that has them.
    auto* view = WEBKIT_WEB_VIEW(page->widget());
    webkit_web_context_set_web_extensions_directory(webkit_web_view_get_context(view), WEB_EXTENSIONS);
    loaded = false;
    webkit_web_view_terminate_web_process(view);
    webkit_web_view_reload(view);
    if (!loop_until([&loaded] { return loaded; })) fail("the page did not load again");
    page->when_loaded(nullptr);
  }

  ReplayServer site;
  AppHarness harness;
  NoOpener opener;
  std::unique_ptr<WebKitPage> page;
  GtkWidget* window = nullptr;
};

// The bare window's web process, once settled; the window is closed after.
ProcessMemory anchor_memory(const char* bare_webview) {
  GError* fault = nullptr;
  GSubprocess* bare = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &fault, bare_webview, nullptr);
  if (bare == nullptr) fail(std::string("the bare window did not start: ") + fault->message);
  GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(bare));
  gchar* line = g_data_input_stream_read_line(out, nullptr, nullptr, nullptr);
  const bool loaded = line != nullptr && std::string(line) == "loaded";
  g_free(line);
  g_object_unref(out);
  if (!loaded) fail("the bare window did not load its page");
  const auto web = web_process_of(static_cast<pid_t>(std::stol(g_subprocess_get_identifier(bare))));
  if (!web) fail("the bare window has no web process");
  const ProcessMemory memory = settled(*web);
  g_subprocess_force_exit(bare);
  g_subprocess_wait(bare, nullptr, nullptr);
  g_object_unref(bare);
  return memory;
}

struct Reading {
  int trips = 0;
  ProcessMemory settled;
  ProcessMemory collected;
  ProcessMemory released;
  // The script engine's own count after collecting: heapSize, heapCapacity (its blocks,
  // which one live object keeps whole), objectCount and the count of each kind of object
  // (objectTypeCounts).
  json heap;
};

void print_memory(const char* what, const ProcessMemory& memory) {
  std::printf("  %-22s PSS %7ld KiB   RSS %7ld KiB   anonymous %7ld KiB\n", what, memory.pss_kib, memory.rss_kib,
              memory.anonymous_kib);
}

// The kinds of script objects that grew most in number between two readings.
void print_object_growth(const json& from, const json& to) {
  std::vector<std::pair<long, std::string>> grown;
  const auto counts = [](const json& heap) {
    std::map<std::string, long> kinds;
    // Named: items() only refers to the object it walks, which must outlive the loop.
    const json by_kind = heap.value("objectTypeCounts", json::object());
    for (const auto& [kind, count] : by_kind.items()) {
      if (count.is_number()) kinds[kind] = count.get<long>();
    }
    return kinds;
  };
  auto before = counts(from);
  for (const auto& [kind, count] : counts(to)) {
    if (count > before[kind]) grown.emplace_back(count - before[kind], kind);
  }
  std::sort(grown.rbegin(), grown.rend());
  if (grown.size() > 8) grown.resize(8);
  std::printf("  more script objects:  ");
  for (const auto& [more, kind] : grown) std::printf(" %s +%ld", kind.c_str(), more);
  std::printf("\n");
}

void print_growth(const char* what, long from_kib, long to_kib, int trips, long anchor_kib) {
  const long grown = to_kib - from_kib;
  std::printf("  %-22s %+7ld KiB   %+6.1f KiB a trip   x%.3f of the bare window's PSS\n", what, grown,
              static_cast<double>(grown) / trips, static_cast<double>(grown) / static_cast<double>(anchor_kib));
}

}  // namespace

int main(int argc, char** argv) {
  tune_page_engine();
  gtk_init(&argc, &argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 2) fail("usage: settings_trips BARE_WEBVIEW [TRIPS...]");
  std::vector<int> counts;
  for (int i = 2; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {20, 200};
  const char* jit = std::getenv("JSC_useJIT");
  std::printf("JSC_useJIT=%s, NO_AT_BRIDGE=%s\n", jit, std::getenv("NO_AT_BRIDGE") ? "1" : "unset");

  const ProcessMemory anchor = anchor_memory(argv[1]);
  print_memory("bare web view", anchor);

  Program program;
  GtkWidget* view = program.page->widget();
  const auto web = web_process_of(getpid());
  if (!web) fail("the page has no web process");
  std::vector<Reading> readings;
  int done_trips = 0;
  for (const int count : counts) {
    trips(view, count - done_trips);
    done_trips = count;
    Reading reading{count, settled(*web), {}, {}, {}};
    if (script_text(view, "collectGarbage(); return 'collected';") != "collected")
      fail("no garbage collection in the page");
    reading.collected = settled(*web);
    if (script_text(view, "releaseMemory(); return 'released';") != "released") fail("no memory released");
    reading.released = settled(*web);
    reading.heap = json::parse(script_text(view, "return scriptHeap();"), nullptr, false);
    const std::string nodes = script_text(view, "return String(document.getElementsByTagName('*').length);");
    std::printf("after %d trips (%s elements in the page):\n", count, nodes.c_str());
    print_memory("settled", reading.settled);
    print_memory("after collecting", reading.collected);
    print_memory("after releasing", reading.released);
    std::printf("  %-22s %7ld KiB in %ld objects, in blocks of %ld KiB\n", "script heap",
                reading.heap.value("heapSize", 0L) / 1024, reading.heap.value("objectCount", 0L),
                reading.heap.value("heapCapacity", 0L) / 1024);
    readings.push_back(reading);
  }
  const Reading& first = readings.front();
  for (const Reading& later : readings) {
    if (later.trips == first.trips) continue;
    std::printf("growth from %d to %d trips:\n", first.trips, later.trips);
    const int trips_between = later.trips - first.trips;
    print_growth("settled", first.settled.pss_kib, later.settled.pss_kib, trips_between, anchor.pss_kib);
    print_growth("after collecting", first.collected.pss_kib, later.collected.pss_kib, trips_between, anchor.pss_kib);
    print_growth("after releasing", first.released.pss_kib, later.released.pss_kib, trips_between, anchor.pss_kib);
    // A library page's share of PSS moves as other programs map it or let it go (another web
    // view's test, a run beside this one): the process's own anonymous memory does not.
    print_growth("anonymous, released", first.released.anonymous_kib, later.released.anonymous_kib, trips_between,
                 anchor.pss_kib);
    print_growth("script heap capacity", first.heap.value("heapCapacity", 0L) / 1024,
                 later.heap.value("heapCapacity", 0L) / 1024, trips_between, anchor.pss_kib);
    print_growth("script heap", first.heap.value("heapSize", 0L) / 1024, later.heap.value("heapSize", 0L) / 1024,
                 trips_between, anchor.pss_kib);
    print_object_growth(first.heap, later.heap);
  }
  std::fflush(stdout);
  // The poller and the page's processes end with the program; nothing is left to tidy.
  std::_Exit(0);
}
