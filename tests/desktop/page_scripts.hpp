#pragma once
// Drives a real web view's page from the main thread, for the desktop tests and the web
// view benchmark: the main loop run until something holds, and scripts run in the page.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "eventually.hpp"

typedef struct _GtkWidget GtkWidget;

// Runs the main loop until `done` holds or `bound` has passed; whether `done` holds.
bool loop_until(const std::function<bool()>& done, std::chrono::steady_clock::duration bound = hang_bound);

// Runs the body of an async function in the page; the text of what it resolves to, or
// why it failed. None when it has not finished within the hang bound.
std::optional<std::string> run_in_page(GtkWidget* view, const std::string& body);
