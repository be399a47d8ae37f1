#pragma once
// Every GTK, WebKit and tray call belongs on the main thread; other threads hand their
// work to the main loop through these.
#include <functional>

// Queues `work` on the main loop; runs it at once when called on the main thread.
void post_to_main(std::function<void()> work);
// Runs `work` on the main loop and waits until it has run. The main thread never waits
// for another thread, so this cannot deadlock while the loop runs.
void run_on_main(std::function<void()> work);
